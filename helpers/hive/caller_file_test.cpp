/*
 * Runs the reading of a caller's file, the copying of it into the hive's own folder and the making
 * of that folder against real owners, modes and links on disk. The fixture lays out a caller-owned
 * cache folder beside a root-only one; each test adds entries to that tree and compares the
 * outcomes with the errors or admissions it expects. Trees are built with root's full
 * capabilities, and the one test that gives some up does so only once its files are in place. The
 * tests give files to several user ids, so without root they are skipped.
 */
#include "helpers/hive/caller_file.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/file_contents.h"
#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

using vessora::testing::TempFolder;

// Bare numbers are enough for chown, so no such accounts need to exist. The two differ from each
// other and from 0, which keeps caller, stranger and root three distinct owners.
constexpr uid_t kCaller = 61234;
constexpr uid_t kStranger = 61235;

// Root as the hive's unit leaves it: without the capabilities that pass
// over file modes, for this thread (capabilities are per thread) until the
// scope ends; the permitted set keeps them, so they come back.
class WithoutPassingOverModes {
 public:
  // Only the effective set of a copy is reduced; saved_ keeps what the destructor puts back. When
  // either call fails, dropped_ stays false and nothing is restored, so a test has to check
  // dropped() before it relies on the reduced state.
  WithoutPassingOverModes() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // The two capabilities are numbers 1 and 2, so the mask is 2 | 4 = 6 and both bits lie in the
    // first 32-bit word; the second word passes through unchanged.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPassingOverModes() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool dropped() const { return dropped_; }

 private:
  // Pid 0 addresses the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the call fills two entries, the low and high 32 bits of each set, so the array
  // must hold two.
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// A caller's cache folder and a root-only secret beside it, in a temp
// folder callers may pass through.
class CallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp and keeps the test body from running, so no test sees an empty
    // root_ or a null hiveFolder_.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as several users";
    // Links on the way to a file are refused, so a temp path that itself runs through a link would
    // fail every case; resolving it first rules that out.
    root_ = std::filesystem::canonical(temp_.path());
    ::chmod(root_.c_str(), 0755);
    folder_ = makeFolder("cache", kCaller, 0755);
    std::filesystem::create_directories(root_ / "private");
    ::chmod((root_ / "private").c_str(), 0700);
    write(root_ / "private" / "secret", "root:secret\n", 0, 0600);
    auto made = HiveFolder::make(root_);
    ASSERT_TRUE(made) << made.error().description();
    hiveFolder_ = *made;
  }

  // The mode is set by a separate chmod because creation is subject to the umask: 0777 under a
  // umask of 022 would come out as 0755. A folder that already exists is simply given the new
  // owner and mode.
  std::filesystem::path makeFolder(const std::string& name, uid_t owner, mode_t mode) {
    const auto folder = root_ / name;
    std::filesystem::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }
  // The stream is a temporary, so the content is flushed and the file closed before its owner and
  // mode change. The group gets the same number as the owner.
  static void write(const std::filesystem::path& file, const std::string& content, uid_t owner, mode_t mode) {
    std::ofstream(file) << content;
    EXPECT_EQ(::chown(file.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
  }
  CallerFolders from() const { return {kCaller, kCaller, {folder_}}; }

  // Declared first and so destroyed last: hiveFolder_ removes its folder while the temp folder
  // around it still exists.
  TempFolder temp_;
  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::shared_ptr<HiveFolder> hiveFolder_;
};

TEST_F(CallerFileTest, ReadsOnlyPlainFilesOfTheCallerDirectlyInItsFolder) {
  write(folder_ / "client.ovpn", "client\n", kCaller, 0600);
  // Twice the limit of 1000 bytes that the loop below passes.
  write(folder_ / "big", std::string(2000, 'x'), kCaller, 0600);
  write(folder_ / "roots", "root file\n", 0, 0644);
  write(folder_ / "strangers", "stranger file\n", kStranger, 0644);
  write(folder_ / "shared", "anyone writes\n", kCaller, 0666);
  write(folder_ / "group", "group writes\n", kCaller, 0620);
  std::filesystem::create_symlink(root_ / "private" / "secret", folder_ / "link");
  std::filesystem::create_directories(folder_ / "sub");
  ::chown((folder_ / "sub").c_str(), kCaller, kCaller);
  write(folder_ / "sub" / "nested", "nested\n", kCaller, 0600);
  // Opening a pipe that has no writer normally blocks, so this case also shows that the reader
  // answers instead of hanging.
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  ::chown((folder_ / "pipe").c_str(), kCaller, kCaller);
  // The caller's folder reached through a link to a folder root owns.
  std::filesystem::create_symlink(root_ / "private", root_ / "linked");
  const auto secretThroughLink = (root_ / "linked" / "secret").string();

  const std::string good = (folder_ / "client.ovpn").string();
  struct Case {
    std::string path;
    std::optional<CallerFileError> error;
  };
  // The detours through `..`, `.` and a doubled slash are refused for their spelling, even where
  // they would lead to the good file; joining paths with `/` does not tidy them away. The same
  // holds for a trailing zero byte, at which a C call would cut the name short.
  const std::vector<Case> cases = {
      {good, std::nullopt},
      {(root_ / "private" / "secret").string(), CallerFileError::outsideFolders},
      {"/etc/shadow", CallerFileError::outsideFolders},
      {"client.ovpn", CallerFileError::outsideFolders},
      {(folder_ / ".." / "private" / "secret").string(), CallerFileError::outsideFolders},
      {(folder_ / "." / "client.ovpn").string(), CallerFileError::outsideFolders},
      {folder_.string() + "//client.ovpn", CallerFileError::outsideFolders},
      {(folder_ / "sub" / "nested").string(), CallerFileError::outsideFolders},
      {good + std::string(1, '\0'), CallerFileError::outsideFolders},
      {(folder_ / "link").string(), CallerFileError::notAFile},
      {(folder_ / "pipe").string(), CallerFileError::notAFile},
      {(folder_ / "sub").string(), CallerFileError::notAFile},
      {(folder_ / "missing").string(), CallerFileError::unreadable},
      {(folder_ / "roots").string(), CallerFileError::notCallers},
      {(folder_ / "strangers").string(), CallerFileError::notCallers},
      {(folder_ / "shared").string(), CallerFileError::writableByOthers},
      {(folder_ / "group").string(), CallerFileError::writableByOthers},
      {(folder_ / "big").string(), CallerFileError::tooLarge},
  };
  for (const Case& c : cases) {
    auto read = readCallerFile(c.path, from(), 1000);
    if (c.error) {
      ASSERT_FALSE(read) << c.path;
      EXPECT_TRUE(read.error().is(*c.error)) << c.path << ": " << read.error().description();
    } else {
      ASSERT_TRUE(read) << c.path << ": " << read.error().description();
      EXPECT_EQ(*read, "client\n");
    }
  }
  // Here the link itself is the listed folder, so the path does lie directly inside it and the
  // refusal comes from opening the folder, not from comparing paths.
  auto throughLink = readCallerFile(secretThroughLink, {kCaller, kCaller, {root_ / "linked"}}, 1000);
  ASSERT_FALSE(throughLink);
  EXPECT_TRUE(throughLink.error().is(CallerFileError::unsafeFolder));
}

TEST_F(CallerFileTest, EveryFolderOnTheWayMustBeRealAndControlledByTheCallerOrRoot) {
  struct Case {
    std::string name;
    uid_t owner;
    mode_t mode;
    bool admitted;
  };
  // The listed folder has to be the caller's own: even root's with mode 0755 is refused here,
  // though root's folders are accepted further up. The sticky bit does not make up for write
  // access by others at this level.
  const std::vector<Case> cases = {
      {"own", kCaller, 0700, true},
      {"strangers", kStranger, 0755, false},
      {"roots", 0, 0755, false},
      {"group-writable", kCaller, 0775, false},
      {"world-writable", kCaller, 0777, false},
      {"sticky", kCaller, 01777, false},
  };
  for (const Case& c : cases) {
    const auto folder = makeFolder(c.name, c.owner, c.mode);
    // The file is the same in every case and acceptable by itself, so the folder alone decides.
    write(folder / "f", "x", kCaller, 0600);
    EXPECT_EQ(bool(readCallerFile((folder / "f").string(), {kCaller, kCaller, {folder}}, 100)), c.admitted) << c.name;
  }

  // On the way to the folder: someone else's folder, one anybody may
  // rename entries in, or a link.
  for (const auto& [name, owner, mode] : {std::tuple{"theirs", kStranger, mode_t(0755)},
                                          std::tuple{"open", uid_t(0), mode_t(0777)}}) {
    const auto above = makeFolder(name, owner, mode);
    std::filesystem::create_directories(above / "cache");
    ::chown((above / "cache").c_str(), kCaller, kCaller);
    write(above / "cache" / "f", "x", kCaller, 0600);
    auto read = readCallerFile((above / "cache" / "f").string(), {kCaller, kCaller, {above / "cache"}}, 100);
    ASSERT_FALSE(read) << name;
    EXPECT_TRUE(read.error().is(CallerFileError::unsafeFolder)) << name;
  }
  // In a sticky folder only an entry's owner, the folder's owner or root may rename or remove the
  // entry. That is why this one is passed, as /tmp would be, while "open" above, with 0777 and no
  // sticky bit, is not.
  makeFolder("sticky-root", 0, 01777);
  std::filesystem::create_directories(root_ / "sticky-root" / "cache");
  ::chown((root_ / "sticky-root" / "cache").c_str(), kCaller, kCaller);
  write(root_ / "sticky-root" / "cache" / "f", "x", kCaller, 0600);
  EXPECT_TRUE(readCallerFile((root_ / "sticky-root" / "cache" / "f").string(),
                             {kCaller, kCaller, {root_ / "sticky-root" / "cache"}}, 100));
}

TEST_F(CallerFileTest, ReadsWhatTheCallerCanReadAndNothingElseWithoutPassingOverFileModes) {
  // A cache folder in a home closed to others, and one below root's
  // private folder, which the caller cannot enter.
  const auto home = makeFolder("home", kCaller, 0700);
  struct Case {
    std::filesystem::path cache;
    bool admitted;
  };
  // Both cache folders are the caller's; only the folder above differs. Without the capabilities
  // root cannot enter the caller's 0700 home as itself, so success there needs the caller's
  // identity, while root could enter its own private folder, so the refusal there needs it too.
  const Case cases[] = {{home / "cache", true}, {root_ / "private" / "cache", false}};
  for (const Case& c : cases) {
    std::filesystem::create_directories(c.cache);
    ASSERT_EQ(::chown(c.cache.c_str(), kCaller, kCaller), 0);
    ASSERT_EQ(::chmod(c.cache.c_str(), 0700), 0);
    write(c.cache / "client.ovpn", "client\n", kCaller, 0600);
  }
  // Comes after the files are written, because root needs these capabilities to create a file in
  // the caller's 0700 folders.
  const WithoutPassingOverModes reduced;
  ASSERT_TRUE(reduced.dropped());
  for (const Case& c : cases) {
    auto read = readCallerFile((c.cache / "client.ovpn").string(), {kCaller, kCaller, {c.cache}}, 100);
    EXPECT_EQ(bool(read), c.admitted) << c.cache;
    if (read) EXPECT_EQ(*read, "client\n");
  }
  // The thread is root again for the hive's next step (an invalid id
  // changes nothing and answers the current one).
  EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
  EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
}

TEST_F(CallerFileTest, CopiesLiveInTheHivesPrivateFolderUntilReleased) {
  EXPECT_EQ(testing::modeOf(hiveFolder_->path()), 0700u);
  struct stat info{};
  ASSERT_EQ(::lstat(hiveFolder_->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);

  write(folder_ / "rules.conf", "block all\n", kCaller, 0600);
  // Declared outside the block so that the path can still be checked once the copy, and with it
  // the last reference, is gone.
  std::filesystem::path path;
  {
    auto copy = copyCallerFile((folder_ / "rules.conf").string(), from(), *hiveFolder_, 1000);
    ASSERT_TRUE(copy);
    path = (*copy)->path();
    EXPECT_EQ(path.parent_path(), hiveFolder_->path());
    EXPECT_EQ(testing::modeOf(path), 0600u);
    EXPECT_EQ(fileContents(path), "block all\n");
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // The check accepts only content without "block"; the file holds "block all", so it answers
  // false and the copy is refused.
  auto refused = copyCallerFile((folder_ / "rules.conf").string(), from(), *hiveFolder_, 1000,
                                [](std::string_view content) { return content.find("block") == std::string_view::npos; });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(CallerFileError::refusedContent));
  EXPECT_TRUE(std::filesystem::is_empty(hiveFolder_->path()));

  // Taken before the reset, after which hiveFolder_ is null.
  const auto folder = hiveFolder_->path();
  hiveFolder_.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CallerFileTest, TheHivesFolderIsMadeOnlyWhereOnlyRootCanReplaceIt) {
  struct Case {
    std::string name;
    uid_t owner;
    mode_t mode;
    bool made;
  };
  const std::vector<Case> cases = {
      {"root-only", 0, 0755, true},
      {"sticky", 0, 01777, true},
      {"user-owned", kCaller, 0755, false},
      {"world-writable", 0, 0777, false},
      {"group-writable", 0, 0775, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bool(HiveFolder::make(makeFolder(c.name, c.owner, c.mode))), c.made) << c.name;
  }
  // The folder itself is root's with mode 0755, but the caller owns the one above and could rename
  // it away, so the parents count as well. It relies on "user-owned" left by the loop.
  makeFolder("user-owned/below", 0, 0755);
  EXPECT_FALSE(HiveFolder::make(root_ / "user-owned" / "below"));
  // A link the settings name is resolved, as root wrote them.
  std::filesystem::create_symlink(root_ / "root-only", root_ / "alias");
  auto made = HiveFolder::make(root_ / "alias");
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->path().parent_path(), root_ / "root-only");
  EXPECT_FALSE(HiveFolder::make("relative"));
}

}  // namespace
}  // namespace vessora::hive
