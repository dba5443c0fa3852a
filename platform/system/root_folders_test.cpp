/*
 * Runs the folder and file functions against real folders, owners and links in a temporary folder.
 * Each test sets up entries that root may use beside ones that another user could change, and
 * expects the latter to be refused. Changing owners needs root, so the fixture skips the tests for
 * other users.
 */
#include "platform/system/root_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;
// Stands for a user other than root; the checks only compare the owner with 0.
constexpr uid_t kOtherUser = 65534;

class RootFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "folders of root's need root";
  }
  vessora::testing::TempFolder folder_;
};

TEST_F(RootFoldersTest, MakesMissingFoldersRootsAndRefusesWhatAnotherUserCouldChange) {
  std::vector<fs::path> made;
  ASSERT_TRUE(makeRootFolder(folder_ / "a/b/c", &made).isSuccess());
  EXPECT_EQ(made, (std::vector<fs::path>{folder_ / "a", folder_ / "a/b", folder_ / "a/b/c"}));
  EXPECT_EQ(vessora::testing::modeOf(folder_ / "a/b/c"), 0755u);
  made.clear();
  ASSERT_TRUE(makeRootFolder(folder_ / "a/b", &made).isSuccess());
  // Folders that are already there are walked through and not reported as made.
  EXPECT_TRUE(made.empty());

  // A sticky folder open to all (like /tmp) is fine: no one else can move
  // root's entries in it.
  fs::create_directory(folder_ / "sticky");
  fs::permissions(folder_ / "sticky", fs::perms(01777));
  EXPECT_TRUE(makeRootFolder(folder_ / "sticky/inner").isSuccess());

  fs::create_directory(folder_ / "others");
  ::chown((folder_ / "others").c_str(), kOtherUser, kOtherUser);
  fs::create_directory(folder_ / "open");
  fs::permissions(folder_ / "open", fs::perms(0777));
  fs::create_directory_symlink(folder_ / "a", folder_ / "link");
  // Each path fails for its own reason: "others" by its owner, "others/inner" by its parent's
  // owner, "open/inner" by a parent with 0777 and no sticky bit, "link/b" by the link, and the
  // last for not being absolute.
  for (const fs::path& refused : {folder_ / "others", folder_ / "others/inner", folder_ / "open/inner",
                                  folder_ / "link/b", fs::path("relative/path")}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(makeRootFolder(refused).isFailure());
    EXPECT_TRUE(openRootControlledFolder(refused).isFailure());
  }
  // The parent is refused before the walk gets to the missing name, so nothing is made inside it.
  EXPECT_FALSE(fs::exists(folder_ / "others/inner"));
  EXPECT_FALSE(fs::exists(folder_ / "open/inner"));
}

TEST_F(RootFoldersTest, ReadsOnlyPlainFilesOfRootsWithOneName) {
  auto opened = openRootControlledFolder(folder_.path());
  ASSERT_TRUE(opened.isSuccess());
  const int folder = opened->get();
  std::ofstream(folder_ / "plain") << "content";
  for (const char* name : {"others", "writable", "linked", "hard"}) std::ofstream(folder_ / name) << "content";
  ::chown((folder_ / "others").c_str(), kOtherUser, kOtherUser);
  fs::permissions(folder_ / "writable", fs::perms(0666));
  fs::create_symlink(folder_ / "plain", folder_ / "symlink");
  // The second name raises the link count of "hard" to 2, which is enough to refuse it although
  // its owner and mode are fine.
  fs::create_hard_link(folder_ / "hard", folder_ / "hard-too");
  fs::create_directory(folder_ / "folder");

  EXPECT_EQ(readRootControlledFile(folder, "plain", 100).value(), "content");
  // In order, these fail by owner, by mode, by O_NOFOLLOW, by link count, by not being a plain
  // file, and at the open.
  for (const char* refused : {"others", "writable", "symlink", "hard", "folder", "missing"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(readRootControlledFile(folder, refused, 100).isFailure());
  }
  // "content" has 7 bytes, over the limit of 3; a file that is too large is refused, not cut
  // short.
  EXPECT_TRUE(readRootControlledFile(folder, "plain", 3).isFailure());
}

TEST_F(RootFoldersTest, WritesReplaceTheFileWholeWithRootsModeAndLeaveNothingElse) {
  auto opened = openRootControlledFolder(folder_.path());
  ASSERT_TRUE(opened.isSuccess());
  std::ofstream(folder_ / "file") << "old";
  ASSERT_TRUE(writeFileAt(opened->get(), "file", "new content", 0644));
  EXPECT_EQ(fileContents(folder_ / "file"), "new content");
  EXPECT_EQ(vessora::testing::modeOf(folder_ / "file"), 0644u);
  // Exactly one entry means that the partial file was renamed and not left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vessora::system
