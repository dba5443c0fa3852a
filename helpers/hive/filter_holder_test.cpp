/*
 * Checks the note of who holds the packet filter, and the decision whether that holder quit on
 * purpose. The first test reads through a new object on the same file, so that only what is on
 * disk counts; the second builds a cache folder for each case and asks about the mark in it. The
 * test process itself serves as the holder, because its id and start time can be looked up.
 */
#include "helpers/hive/filter_holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "intercomm/quit_mark.h"
#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

constexpr uid_t kHolderUser = 61234;
constexpr uid_t kOtherUser = 61235;

TEST(FilterHolderTest, NotesTheCallerWithItsStartTimeUntilTheFilterGoesOff) {
  vessora::testing::TempFolder folder;
  const auto file = folder / "holder";
  FilterHolder holder(file);
  ASSERT_TRUE(holder.note(kHolderUser, ::getpid()));
  const FilterHolderNote expected{kHolderUser, {::getpid(), *processStartTime(::getpid())}};
  // What a hive started after this one reads.
  EXPECT_EQ(FilterHolder(file).read(), expected);
  // This also clears the holder remembered in memory; otherwise noting the same process again
  // below would return early and write no file.
  holder.forget();
  EXPECT_EQ(FilterHolder(file).read(), std::nullopt);

  // A process that is gone holds nothing.
  EXPECT_FALSE(holder.note(kHolderUser, 0));
  // A note others could have written is no note of ours.
  ASSERT_TRUE(holder.note(kHolderUser, ::getpid()));
  // Only the mode changes, so the content still parses and the write permission alone makes the
  // note unacceptable.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(FilterHolder(file).read(), std::nullopt);
}

// The mark a quit leaves opens the filter only when the holder's own user
// wrote it, plainly, naming the holder itself.
TEST(FilterHolderTest, OnlyTheHoldersOwnMarkSaysItQuitOnPurpose) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as several users";
  const FilterHolderNote holder{kHolderUser, {::getpid(), *processStartTime(::getpid())}};
  const auto own = intercomm::quitMarkText({holder.process.pid, holder.process.startTime});
  // An empty text means that no file is made. holderUser is the user in the note, while the folder
  // belongs to kHolderUser in every case.
  struct Case {
    const char* name;
    std::string text;
    uid_t owner;
    mode_t mode;
    bool link;
    uid_t holderUser;
    bool quit;
  };
  // Only the first row is a quit. The row with a start time one lower shows that a matching
  // process id is not enough, since ids are reused.
  const Case cases[] = {
      {"the holder's own mark", own, kHolderUser, 0600, false, kHolderUser, true},
      {"no mark", "", kHolderUser, 0600, false, kHolderUser, false},
      {"another process's mark", intercomm::quitMarkText({1, holder.process.startTime}), kHolderUser, 0600, false,
       kHolderUser, false},
      {"an earlier process of the same id", intercomm::quitMarkText({holder.process.pid, holder.process.startTime - 1}),
       kHolderUser, 0600, false, kHolderUser, false},
      {"a stranger's file", own, kOtherUser, 0644, false, kHolderUser, false},
      {"a file others may write", own, kHolderUser, 0666, false, kHolderUser, false},
      {"a link to a root file", own, 0, 0600, true, kHolderUser, false},
      {"the folder of a user other than the holder's", own, kHolderUser, 0600, false, kOtherUser, false},
      {"not a mark", "quit\n", kHolderUser, 0600, false, kHolderUser, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so no mark is left over from the row before.
    vessora::testing::TempFolder temp;
    const auto root = std::filesystem::canonical(temp.path());
    ::chmod(root.c_str(), 0755);
    const auto cache = root / "cache";
    std::filesystem::create_directories(cache);
    ASSERT_EQ(::chown(cache.c_str(), kHolderUser, kHolderUser), 0);
    ASSERT_EQ(::chmod(cache.c_str(), 0700), 0);
    const auto mark = cache / intercomm::kQuitMarkName;
    if (!c.text.empty()) {
      // For the link case the text lies outside the cache folder and only the link carries the
      // mark's name.
      const auto file = c.link ? root / "elsewhere" : mark;
      std::ofstream(file) << c.text;
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      if (c.link) std::filesystem::create_symlink(file, mark);
    }
    // Where the note names kOtherUser, the users differ and the answer is false before a mark is
    // read.
    EXPECT_EQ(quitOnPurpose({c.holderUser, holder.process}, {kHolderUser, kHolderUser, {cache}}), c.quit);
  }
}

}  // namespace
}  // namespace vessora::hive
