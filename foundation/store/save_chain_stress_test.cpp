// Writers on several threads, each with its own child context, save through
// the main queue and the root context at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/dispatch/main_run_loop.h"

namespace vessora {
namespace {

TEST(SaveChainStressTest, BackgroundWritersAllReachTheFileAndTheMainObserver) {
  // 4 writers with 10 rounds of 5 records make 200, the number expected both from the observer and
  // in the file.
  constexpr int kWriters = 4;
  constexpr int kRounds = 10;
  constexpr int kPerRound = 5;
  testing::TempFolder folder;
  const auto file = folder.path() / "s.sql";
  auto coordinator = CoreDataCoordinator::create(applicationModel(), file, false);
  std::size_t inserted = 0;
  // Counts changes of whatever kind; the sum equals the inserts because the test does nothing but
  // insert. The counter is not atomic, so the observer has to run on this thread, which drives the
  // main queue.
  coordinator->mainContext().observer()->changed = [&](const auto&, const auto& changes) {
    inserted += changes.size();
  };

  std::atomic<int> finished = 0;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        auto child = coordinator->newChildContext();
        for (int i = 0; i < kPerRound; ++i) {
          auto record = child->insert<LogRecord>();
          // Writers share the round numbers, so 20 records carry each date and those of one
          // writer's round are equal in every attribute; they must still stay separate rows.
          record->setDate(store::Date{std::chrono::seconds(round)});
          record->setLabel("writer " + std::to_string(w));
          record->setPayload("p");
          record->setTag("VPN");
          record->setUuid("u");
        }
        child->performAndWait([&] { saveOrPrintError(*child); });
        coordinator->save();  // waits for the main queue, which this test's thread runs
      }
      // Raised after the writer's last save has returned, so reaching kWriters means that no
      // writer needs the main queue any more.
      ++finished;
    });
  }
  // Has to come before the joins: the writers' saves wait for the main queue, and a thread blocked
  // in join would not run it.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return finished == kWriters; }));
  for (auto& writer : writers) writer.join();
  coordinator->save();
  // Waits for the root context's write, then the run loop delivers what is still queued for the
  // main thread, before the counts are compared.
  testing::flush(*coordinator);
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(inserted, std::size_t{kWriters * kRounds * kPerRound});

  // A second coordinator on the same file, so the count comes from what was written and not from
  // the first one's contexts.
  auto reopened = CoreDataCoordinator::create(applicationModel(), file, false);
  EXPECT_EQ(reopened->mainContext().fetch<LogRecord>()->size(), std::size_t{kWriters * kRounds * kPerRound});
}

}  // namespace
}  // namespace vessora
