#include "platform/system/user_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_folder.h"

namespace vessora::system {
namespace {

TEST(UserDirectoriesTest, FollowsTheXdgVariablesAndCreatesMissingFolders) {
  testing::TempFolder folder;
  testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "deep/data").string());
  testing::ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "deep/cache").string());
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "deep/config").string());

  EXPECT_EQ(userDirectory(UserDirectory::applicationSupport), folder / "deep/data");
  EXPECT_EQ(userDirectory(UserDirectory::caches), folder / "deep/cache");
  EXPECT_EQ(userDirectory(UserDirectory::configuration), folder / "deep/config");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "deep/cache").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserDirectoriesTest, FallsBackUnderHomeForUnsetOrRelativeVariables) {
  testing::TempFolder folder;
  testing::ScopedEnvironment home("HOME", folder.path().string());
  testing::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnvironment cache("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(userDirectory(UserDirectory::applicationSupport), folder / ".local/share");
  EXPECT_EQ(userDirectory(UserDirectory::caches), folder / ".cache");
}

TEST(UserDirectoriesTest, AbsentWhenTheFolderCannotBeMade) {
  testing::TempFolder folder;
  const auto blocker = folder / "file";
  std::ofstream(blocker) << "in the way";
  testing::ScopedEnvironment cache("XDG_CACHE_HOME", (blocker / "cache").string());
  EXPECT_EQ(userDirectory(UserDirectory::caches), std::nullopt);
}

}  // namespace
}  // namespace vessora::system
