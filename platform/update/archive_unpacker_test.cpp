/*
 * Builds archives from lists of entries, sends them through sealing and unpacking, and judges the
 * result by what is on disk afterwards. The fixture writes each list to the same archive file,
 * copies that file into a sealed archive and unpacks it into an output folder inside a temporary
 * folder. A refusal counts only when the call fails and the output folder is empty again, which
 * also lets one fixture take many bad archives in a row.
 */
#include "platform/update/archive_unpacker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/update/sealed_archive.h"
#include "platform/update/test/update_fixtures.h"
#include "testing/temp_folder.h"

namespace vessora::update {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using Type = ArchiveEntry::Type;

class ArchiveUnpackerTest : public ::testing::Test {
 protected:
  ArchiveUnpackerTest() { fs::create_directories(destination_); }
  Result<Void> unpack(const std::vector<ArchiveEntry>& entries) {
    test::writeArchive(archive_, entries);
    return unpackFile();
  }
  Result<Void> unpackFile() {
    // The announced length is the file's own size, so the contents alone decide the result.
    auto sealed = SealedArchive::copyOf(archive_, fs::file_size(archive_));
    if (sealed.isFailure()) return sealed.error();
    return unpackArchive(*sealed, destination_, "App.app");
  }
  vessora::testing::TempFolder folder_;
  fs::path archive_ = folder_ / "update.tar.gz";
  fs::path destination_ = folder_ / "out";
};

// The last entry begins with "./" and must still count as lying inside the bundle.
TEST_F(ArchiveUnpackerTest, UnpacksTheBundleWithItsProgramRunnableAndNoSetIdBits) {
  ASSERT_TRUE(unpack({{"App.app", Type::folder, "", 0755},
                      {"App.app/Contents", Type::folder, "", 0755},
                      {"App.app/Contents/prog", Type::file, "#!/bin/sh\n", 04777},
                      {"App.app/Contents/link", Type::symlink, "prog", 0777},
                      {"./App.app/Contents/notes", Type::file, "notes", 0600}})
                  .isSuccess());
  struct stat status {};
  ASSERT_EQ(::stat((destination_ / "App.app/Contents/prog").c_str(), &status), 0);
  // 04777 loses the set-user-id bit (04000) and the group and world write bits (0022), which
  // leaves 0755.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(fs::read_symlink(destination_ / "App.app/Contents/link"), "prog");
  EXPECT_TRUE(fs::exists(destination_ / "App.app/Contents/notes"));
}

TEST_F(ArchiveUnpackerTest, RefusesEntriesThatLeaveTheBundleAndWritesNothing) {
  // Entries such as "../outside" and the absolute path would land here, beside the output folder.
  const fs::path outside = folder_ / "outside";
  // Link targets count from the folder that holds the link: from App.app/a/b, "../../../x" climbs
  // to the output folder itself, so x would lie beside the bundle.
  const std::vector<ArchiveEntry> hostile[] = {
      {{"App.app/../outside", Type::file, "x"}},
      {{"../outside", Type::file, "x"}},
      {{(folder_ / "outside").string(), Type::file, "x"}},
      {{"Other.app/file", Type::file, "x"}},
      {{"file-at-top", Type::file, "x"}},
      {{"App.app/escape", Type::symlink, "../../outside"}},
      {{"App.app/escape", Type::symlink, "/etc"}},
      {{"App.app/a/b/up", Type::symlink, "../../../x"}},
      {{"App.app/escape", Type::symlink, "../"}, {"App.app/escape/outside", Type::file, "x"}},
      {{"App.app/hard", Type::hardlink, "/etc/passwd"}},
      {{"App.app/pipe", Type::fifo}},
      // A bad entry after good ones: the good ones go too.
      {{"App.app/ok", Type::file, "fine"}, {"App.app/../../outside", Type::file, "x"}},
  };
  for (const auto& entries : hostile) {
    EXPECT_TRUE(unpack(entries).isFailure()) << entries.back().path;
    EXPECT_TRUE(fs::is_empty(destination_)) << entries.back().path;
    EXPECT_FALSE(fs::exists(outside)) << entries.back().path;
  }
}

TEST_F(ArchiveUnpackerTest, RefusesWhatIsNoArchive) {
  std::ofstream(archive_) << "plain text";
  EXPECT_TRUE(unpackFile().isFailure());
  EXPECT_TRUE(fs::is_empty(destination_));
}

}  // namespace
}  // namespace vessora::update
