#include "messaging/notifications/notification_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/notification_record.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

NotificationModel message(std::string subject) {
  return NotificationModel{.username = "jo", .subject = std::move(subject), .body = "body"};
}

std::vector<std::string> subjects(const NotificationStore::Loaded& loaded) {
  std::vector<std::string> found;
  for (const auto& model : loaded.models) found.push_back(model.subject);
  return found;
}

// The store's writes run on a queue the test holds shut for half a second:
// whatever waits for a write on the main queue waits that long.
class NotificationStoreTest : public ::testing::Test {
 protected:
  NotificationStoreTest() {
    writes->async([shut = opened] { shut.wait(); });
    opener = std::async(std::launch::async, [this] {
      std::this_thread::sleep_for(500ms);
      gate.set_value();
    });
  }

  std::shared_ptr<CoreDataCoordinator> open() {
    return CoreDataCoordinator::create(applicationModel(), folder.path() / "store.sql", false);
  }
  std::size_t recordsInMainContext() {
    return coordinator->mainContext().fetch<NotificationRecord>(store::FetchRequest{"NotificationRecord"})->size();
  }

  dispatch::ManualClockScope clock;
  testing::TempFolder folder;
  std::shared_ptr<CoreDataCoordinator> coordinator = open();
  std::shared_ptr<dispatch::Queue> writes = dispatch::Queue::serial("test.notification.writes");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::future<void> opener;
};

TEST_F(NotificationStoreTest, SavingDoesNotWaitForTheWriteAndReadingDoes) {
  {
    NotificationStore store(coordinator, writes);
    store.save({message("one")});
    store.save({message("two"), message("three")});
    EXPECT_EQ(recordsInMainContext(), 0u) << "the main queue waited for the write";

    const auto loaded = store.load("jo");
    EXPECT_EQ(subjects(loaded), (std::vector<std::string>{"one", "two", "three"})) << "in the order asked";
    EXPECT_TRUE(loaded.hasUnread);

    // The store's own save follows on the main queue and reaches the file.
    clock.runUntilIdle();
  }
  // The last holder goes only once the file's write it began is over.
  coordinator.reset();
  coordinator = open();
  EXPECT_EQ(subjects(NotificationStore(coordinator, writes).load("jo")),
            (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(NotificationStoreTest, MarkingReadTakesInTheSavesAskedBeforeIt) {
  NotificationStore store(coordinator, writes);
  store.save({message("one")});
  store.markAllRead("jo");
  EXPECT_FALSE(store.load("jo").hasUnread);
}

}  // namespace
}  // namespace vessora
