/*
 * Checks which folder is chosen for each kind of request and that it exists afterwards. The tests
 * point HOME or the XDG variables into a temporary folder, call userDirectory, and compare the
 * path it returns. The variables must be set before the call, because the lookup reads them each
 * time.
 */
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

  // The parent "deep" does not exist yet either, so this also covers making parents.
  EXPECT_EQ(userDirectory(UserDirectory::applicationSupport), folder / "deep/data");
  EXPECT_EQ(userDirectory(UserDirectory::caches), folder / "deep/cache");
  EXPECT_EQ(userDirectory(UserDirectory::configuration), folder / "deep/config");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "deep/cache").c_str(), &info), 0);
  // 0700 grants nothing to group or others, so a usual umask such as 022 leaves it unchanged.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserDirectoriesTest, FallsBackUnderHomeForUnsetOrRelativeVariables) {
  testing::TempFolder folder;
  // Both expectations below depend on HOME: one variable is unset, the other is relative and
  // therefore ignored.
  testing::ScopedEnvironment home("HOME", folder.path().string());
  testing::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
  testing::ScopedEnvironment cache("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(userDirectory(UserDirectory::applicationSupport), folder / ".local/share");
  EXPECT_EQ(userDirectory(UserDirectory::caches), folder / ".cache");
}

TEST(UserDirectoriesTest, DocumentsIsTheDesktopsFolderElseDocumentsInTheHome) {
  testing::TempFolder folder;
  testing::ScopedEnvironment home("HOME", (folder / "home").string());
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "config").string());
  // An ofstream creates a file but not its folder, so the configuration folder has to be there
  // first.
  std::filesystem::create_directories(folder / "config");
  const auto dirs = folder / "config/user-dirs.dirs";
  const struct {
    const char* file;  // none: no user-dirs.dirs
    // Relative to the temporary folder, not to the home inside it.
    std::filesystem::path documents;
  } cases[] = {
      {nullptr, "home/Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "home/Documents"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "home/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs/Mine\"\nXDG_DOCUMENTS_DIR=\"$HOME/Later\"\n", "home/Later"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "home"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "home/Documents"},
  };
  for (const auto& c : cases) {
    // Without this, a case that has no file would read the one left by the case before it.
    std::filesystem::remove(dirs);
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // userDirectory reads it.
    if (c.file) std::ofstream(dirs) << c.file;
    const auto documents = userDirectory(UserDirectory::documents);
    EXPECT_EQ(documents, folder / c.documents) << (c.file ? c.file : "none");
    EXPECT_TRUE(std::filesystem::is_directory(folder / c.documents));
  }
  // An absolute path is taken as it stands.
  std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"" << (folder / "elsewhere/docs").string() << "\"\n";
  EXPECT_EQ(userDirectory(UserDirectory::documents), folder / "elsewhere/docs");
}

TEST(UserDirectoriesTest, AbsentWhenTheFolderCannotBeMade) {
  testing::TempFolder folder;
  const auto blocker = folder / "file";
  std::ofstream(blocker) << "in the way";
  // mkdir below a regular file fails with ENOTDIR; that is not EEXIST, so createDirectories gives
  // up and no path is returned.
  testing::ScopedEnvironment cache("XDG_CACHE_HOME", (blocker / "cache").string());
  EXPECT_EQ(userDirectory(UserDirectory::caches), std::nullopt);
}

}  // namespace
}  // namespace vessora::system
