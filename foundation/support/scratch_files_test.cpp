/*
 * Runs the scratch file functions on a real file system, with the caches folder moved into a
 * temporary home. Tests prepare the folder or a path in it, call the functions, then inspect
 * modes, contents and links on disk.
 */
#include "foundation/support/scratch_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/support/launch_values.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

class ScratchFilesTest : public ::testing::Test {
 protected:
  // Declared first because the two members below build their paths from it; members are also
  // destroyed in reverse order, so the environment is restored before the folder goes.
  testing::TempFolder home;
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (home / "cache").string()};
  std::filesystem::path folder = home / "cache" / bundleName();
};

TEST_F(ScratchFilesTest, NamesFreshFilesInAPrivateFolder) {
  const auto first = uniqueCachesFileURL();
  const auto second = uniqueCachesFileURL();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), folder);
  EXPECT_EQ(second->parent_path(), folder);
  // Only a name has been handed out so far; creating the file is left to writeScratchFile.
  EXPECT_FALSE(std::filesystem::exists(*first));
  EXPECT_EQ(testing::modeOf(folder), 0700u);
}

TEST_F(ScratchFilesTest, WritesOwnerOnlyFilesAndNeverThroughExistingOnes) {
  const auto file = uniqueCachesFileURL();
  ASSERT_TRUE(file);
  ASSERT_TRUE(writeScratchFile(*file, "auth-user-pass secret"));
  EXPECT_EQ(testing::modeOf(*file), 0600u);
  std::stringstream contents;
  contents << std::ifstream(*file).rdbuf();
  EXPECT_EQ(contents.str(), "auth-user-pass secret");
  // The file from the first write still exists, so exclusive creation refuses the second.
  EXPECT_FALSE(writeScratchFile(*file, "again"));

  // A link planted at the path is not followed.
  const auto planted = folder / "planted";
  const auto target = home / "target";
  std::ofstream(target) << "untouched";
  std::filesystem::create_symlink(target, planted);
  EXPECT_FALSE(writeScratchFile(planted, "overwritten"));
  std::stringstream kept;
  kept << std::ifstream(target).rdbuf();
  EXPECT_EQ(kept.str(), "untouched");

  removeIfExists(*file);
  EXPECT_FALSE(std::filesystem::exists(*file));
  removeIfExists(*file);  // a missing file is no error
}

TEST_F(ScratchFilesTest, TightensALooseFolderAndRefusesALink) {
  // The mode is set explicitly afterwards, since what create_directories leaves depends on the
  // umask.
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(uniqueCachesFileURL());
  EXPECT_EQ(testing::modeOf(folder), 0700u);

  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(home / "elsewhere");
  std::filesystem::create_directory_symlink(home / "elsewhere", folder);
  // The link leads to a real folder of the same user, so being a link is the only ground for
  // refusal.
  EXPECT_EQ(uniqueCachesFileURL(), std::nullopt);
}

TEST_F(ScratchFilesTest, RemovesThePlainFilesOfOnePrefixOnly) {
  const auto file = uniqueCachesFileURL("kind-");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent_path(), folder);
  EXPECT_TRUE(file->filename().string().starts_with("kind-"));
  ASSERT_TRUE(writeScratchFile(*file, "x"));

  // Lies outside the caches folder and is reached only through kind-link, so its survival shows
  // that the link was not followed.
  const auto target = home / "kind-target";
  std::ofstream(target) << "x";
  std::ofstream(folder / "other-kind-file") << "x";
  std::filesystem::create_symlink(target, folder / "kind-link");
  std::filesystem::create_directory(folder / "kind-folder");

  removeCachesFiles("kind-");
  EXPECT_FALSE(std::filesystem::exists(*file));
  // symlink_status looks at the link itself; exists on the plain path would report on its target
  // instead.
  for (const auto& kept : {target, folder / "other-kind-file", folder / "kind-link", folder / "kind-folder"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
  }
}

}  // namespace
}  // namespace vessora
