/*
 * Runs the launch steps of the application's store against temporary folders: finding or making
 * the file, opening it, trimming the log and setting a damaged file aside. Most tests call
 * `storeURL` and then `makeCoordinator`, as a launch does, and repeat the pair to play a second
 * launch. Results are read from the file's bytes or through a plain coordinator, which does not
 * trim.
 */
#include "foundation/store/database_answer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/settings.h"
#include "foundation/store/test/store_test_support.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so two reads can be compared exactly. A file that
// cannot be opened gives an empty string.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(DatabaseAnswerTest, FirstLaunchLaysOutTheStoreAndTheSecondChangesNothing) {
  testing::TempFolder folder;
  const fs::path support = folder.path() / "data";  // missing, like the bundle folder inside it
  auto url = DatabaseAnswer::storeURL(support, "Vessora");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, support / "Vessora" / "vsett.sql");
  struct stat info {};
  ASSERT_EQ(::stat(url->c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // The mask leaves only the permission bits, since `st_mode` also carries the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto first = DatabaseAnswer::makeCoordinator(url);
  ASSERT_TRUE(first);
  testing::addLogRecords(*first, 1);
  // The first store is let go before the file is read, so that the bytes compared later are those
  // a finished run leaves.
  first.reset();
  const std::string written = contents(*url);
  EXPECT_FALSE(written.empty());

  auto again = DatabaseAnswer::storeURL(support, "Vessora");
  auto second = DatabaseAnswer::makeCoordinator(again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->mainContext().fetch<LogRecord>()->size(), 1u);
  // One record is within the limit of 100, so trimming returns before it saves anything and the
  // file stays the same byte for byte.
  EXPECT_EQ(contents(*url), written);
}

TEST(DatabaseAnswerTest, LaunchKeepsTheNewestHundredLogRecords) {
  // At the limit, one over it and far over it. With 250 records sorted newest first, indexes 249
  // down to 100 are deleted, which leaves "label 150" to "label 249".
  for (int count : {100, 101, 250}) {
    testing::TempFolder folder;
    auto url = DatabaseAnswer::storeURL(folder.path(), "Vessora");
    {
      // Opened without `makeCoordinator`, so nothing is trimmed while the records are written.
      auto writer = CoreDataCoordinator::create(applicationModel(), *url, false);
      testing::addLogRecords(*writer, count);
    }
    {
      auto launched = DatabaseAnswer::makeCoordinator(url);
      ASSERT_TRUE(launched);
      testing::flush(*launched);
    }
    auto reopened = CoreDataCoordinator::create(applicationModel(), *url, false);
    auto request = LogRecord::fetchRequest();
    request.sortDescriptors = {{"date", true}};
    auto kept = reopened->mainContext().fetch<LogRecord>(request).value();
    ASSERT_EQ(kept.size(), 100u) << count;
    // Records 0 ... count-101 were the oldest.
    EXPECT_EQ(kept.front()->label(), "label " + std::to_string(count - 100)) << count;
    EXPECT_EQ(kept.back()->label(), "label " + std::to_string(count - 1)) << count;
  }
}

TEST(DatabaseAnswerTest, DamagedFileLeavesNoStoreAndIsKeptAside) {
  testing::TempFolder folder;
  auto url = DatabaseAnswer::storeURL(folder.path(), "Vessora");
  const std::string garbage(8192, '\x5a');
  std::ofstream(*url, std::ios::binary) << garbage;

  testing::ReportedFailures reported;
  EXPECT_EQ(DatabaseAnswer::makeCoordinator(url), nullptr);
  // One line says the store could not be opened, the other where the damaged file was kept.
  EXPECT_EQ(reported.lines().size(), 2u);
  EXPECT_EQ(contents(url->string() + ".damaged"), garbage);
  // The file was renamed, not copied, and a new one appears only when `storeURL` runs again.
  EXPECT_FALSE(fs::exists(*url));

  // The next launch starts a fresh store and the kept file stays.
  EXPECT_TRUE(DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora")));
  EXPECT_EQ(contents(url->string() + ".damaged"), garbage);
}

TEST(DatabaseAnswerTest, AFolderWhereTheStoreBelongsIsKeptAsideAndAFreshStoreStarts) {
  testing::TempFolder folder;
  const auto store = folder.path() / "Vessora" / "vsett.sql";
  // Opening a directory for writing fails with EISDIR, the one error after which `storeURL` moves
  // the obstacle aside and tries again.
  fs::create_directories(store);
  std::ofstream(store / "inside") << "kept";

  testing::ReportedFailures reported;
  const auto url = DatabaseAnswer::storeURL(folder.path(), "Vessora");
  ASSERT_EQ(url, store);
  EXPECT_TRUE(fs::is_regular_file(store));
  EXPECT_EQ(contents(store.string() + ".damaged/inside"), "kept");
  // Only the move is reported, since no store had been opened yet.
  EXPECT_EQ(reported.lines().size(), 1u);
  EXPECT_TRUE(DatabaseAnswer::makeCoordinator(url));
}

TEST(DatabaseAnswerTest, NoLocationMeansNoStore) {
  EXPECT_EQ(DatabaseAnswer::makeCoordinator(std::nullopt), nullptr);
  testing::TempFolder folder;
  // A regular file in the folder's place makes creating the folder fail, so no location comes
  // back.
  std::ofstream(folder.path() / "Vessora") << "a file where the folder should be";
  EXPECT_EQ(DatabaseAnswer::storeURL(folder.path(), "Vessora"), std::nullopt);
}

TEST(DatabaseAnswerTest, OptionalIntegerAttributesRoundTrip) {
  auto coordinator = CoreDataCoordinator::make(applicationModel()).value();
  auto settings = coordinator->mainContext().create<Settings>();
  EXPECT_EQ(settings->port(), std::nullopt);
  settings->setPort(1194);
  EXPECT_EQ(settings->port(), 1194);
  settings->setPort(std::nullopt);
  EXPECT_EQ(settings->port(), std::nullopt);
  settings->setVpnType(7);
  EXPECT_EQ(settings->vpnType(), 7);
  // The wide value is stored as given, but 70000 is above 32767, so the getter reports no value
  // rather than a truncated 4464 (70000 - 65536).
  EXPECT_TRUE(settings->setValue("vpnType", std::int64_t{70000}));  // written by something else; not a 16-bit number
  EXPECT_EQ(settings->vpnType(), std::nullopt);
}

}  // namespace
}  // namespace vessora
