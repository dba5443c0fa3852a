// The store on a disk that refuses its writes: what it holds back for the
// first save that finds room, and what the last save of a run keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/log_record.h"
#include "foundation/store/settings.h"
#include "foundation/store/test/store_test_support.h"
#include "foundation/store/user_settings.h"

namespace vessora {
namespace {

class FullDiskStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<CoreDataCoordinator> open() { return DatabaseAnswer::makeCoordinator(url_); }

  // What the file holds, read by a store of its own.
  std::vector<std::string> storedLabels() {
    auto reopened = CoreDataCoordinator::create(applicationModel(), *url_, false);
    const auto records = reopened->mainContext().fetch<LogRecord>();
    std::vector<std::string> labels;
    for (const auto& record : records.value()) labels.push_back(record->label());
    return labels;
  }
  bool storedDocked() {
    auto reopened = CoreDataCoordinator::create(applicationModel(), *url_, false);
    return reopened->mainContext().fetch<Settings>().value().front()->isDocked();
  }

  testing::TempFolder folder_;
  std::optional<std::filesystem::path> url_ = DatabaseAnswer::storeURL(folder_.path(), "Vessora");
};

// Waits up to five seconds for `done`, the failure being told on another thread.
template <typename Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(FullDiskStoreTest, WhatIsHeldBackIsBoundedOldestFirstAndReachesTheFileOnceThereIsRoom) {
  auto store = open();
  store->boundHeldBack(LogRecord::entityName, 3);
  UserSettings settings(store);
  std::atomic<int> heard = 0;
  store->setFailureListener([&] { ++heard; });
  testing::ReportedFailures reported;
  {
    testing::FileWritesRefused full;
    // Each record is a save of its own that fails.
    for (int i = 0; i < 5; ++i) testing::addLogRecords(*store, 1, i);
    settings.setDocked(false);
    ASSERT_TRUE(eventually([&] { return heard == 1; }));
  }
  // The person is told once a run, whatever fails after.
  EXPECT_TRUE(store->takeFailureToTell());
  EXPECT_FALSE(store->takeFailureToTell());

  ASSERT_TRUE(settings.save());
  EXPECT_EQ(storedLabels(), (std::vector<std::string>{"label 2", "label 3", "label 4"}));
  EXPECT_FALSE(storedDocked());
  // The failure told once, though five saves failed; the records that went
  // counted once there is room.
  ASSERT_TRUE(reported.awaitLines(2));
  const auto lines = reported.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Unable to Save Changes of Private Managed Object Context: ")) << lines[0];
  EXPECT_EQ(lines[1], "Dropped the 2 oldest LogRecord records held back while the store could not save");

  // Full again later in the run: the listener hears it, but there is
  // nothing more to tell the person.
  {
    testing::FileWritesRefused full;
    testing::addLogRecords(*store, 1, 5);
    ASSERT_TRUE(eventually([&] { return heard == 2; }));
  }
  EXPECT_FALSE(store->takeFailureToTell());
}

TEST_F(FullDiskStoreTest, AFailureGoneBeforeAnybodyTookItIsNotTold) {
  auto store = open();
  std::atomic<int> heard = 0;
  store->setFailureListener([&] { ++heard; });
  testing::ReportedFailures reported;
  {
    testing::FileWritesRefused full;
    testing::addLogRecords(*store, 1);
    ASSERT_TRUE(eventually([&] { return heard == 1; }));
  }
  testing::addLogRecords(*store, 1, 1);
  EXPECT_FALSE(store->takeFailureToTell());
}

// The last save of a run on a full disk: with the room set aside given back
// it keeps the settings and every record held back; with no room at all it
// keeps nothing, and says how many records went.
TEST_F(FullDiskStoreTest, TheLastSaveKeepsWhatTheRoomGivenBackTakes) {
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "room given back" : "no room");
    testing::TempFolder folder;
    const auto url = DatabaseAnswer::storeURL(folder.path(), "Vessora");
    auto store = DatabaseAnswer::makeCoordinator(url);
    UserSettings settings(store);
    testing::ReportedFailures reported;
    testing::FileWritesRefused full;
    for (int i = 0; i < 4; ++i) testing::addLogRecords(*store, 1, i);
    settings.setDocked(false);

    const auto last = store->saveWhatFits([&] { return room && full.lift(); });
    full.lift();
    EXPECT_EQ(last.saved, room);
    EXPECT_EQ(last.kept, room ? 4u : 0u);
    EXPECT_EQ(last.dropped, room ? 0u : 4u);
    auto reopened = CoreDataCoordinator::create(applicationModel(), *url, false);
    EXPECT_EQ(reopened->mainContext().fetch<LogRecord>().value().size(), room ? 4u : 0u);
    EXPECT_EQ(reopened->mainContext().fetch<Settings>().value().front()->isDocked(), !room);
  }
}

// Another store over the same file, left over from before, that saves what
// it held back first once there is room: the last save keeps every record
// it holds back all the same, and each store's records are in the file.
TEST_F(FullDiskStoreTest, TheLastSaveKeepsItsRecordsWhenAnotherStoreOverTheFileSavedFirst) {
  auto store = open();
  auto leftOver = open();
  testing::ReportedFailures reported;
  testing::FileWritesRefused full;
  for (int i = 0; i < 4; ++i) testing::addLogRecords(*store, 1, i);
  testing::addLogRecords(*leftOver, 2, 10);

  const auto last = store->saveWhatFits([&] { return full.lift() && leftOver->saveAndWait().isSuccess(); });
  EXPECT_TRUE(last.saved);
  EXPECT_EQ(last.kept, 4u);
  EXPECT_EQ(last.dropped, 0u);
  auto labels = storedLabels();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"label 0", "label 1", "label 10", "label 11", "label 2", "label 3"}));
}

}  // namespace
}  // namespace vessora
