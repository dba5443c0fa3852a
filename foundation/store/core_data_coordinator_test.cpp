/*
 * Exercises the store stack against real files in temporary folders: saves down the context chain,
 * the wait on destruction, background loading and failure reports. Several tests reopen the file
 * with a second coordinator, so that what they read comes from disk and not from a context's
 * memory. Queues are held with a blocked task or drained with an empty one, which makes the order
 * of events certain without timed waits.
 */
#include "foundation/store/core_data_coordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "foundation/store/application_model.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/store/error.h"

namespace vessora {
namespace {

using Outcome = Result<std::shared_ptr<CoreDataCoordinator>>;

std::size_t logCount(CoreDataCoordinator& coordinator) {
  return coordinator.newChildContext()->fetch(LogRecord::fetchRequest()).value().size();
}

TEST(CoreDataCoordinatorTest, SaveChainReachesTheFile) {
  testing::TempFolder folder;
  const auto file = folder.path() / "s.sql";
  {
    // The inner scope closes the first coordinator before the file is opened again.
    auto coordinator = CoreDataCoordinator::create(applicationModel(), file, false);
    testing::addLogRecords(*coordinator, 3);
    EXPECT_FALSE(coordinator->mainContext().managedObjectContext->hasChanges());
  }
  auto reopened = CoreDataCoordinator::create(applicationModel(), file, false);
  auto records = reopened->mainContext().fetch<LogRecord>();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u);
  // Expects the records back in the order they were added, so index 2 is the last of three.
  EXPECT_EQ((*records)[2]->label(), "label 2");
  EXPECT_EQ((*records)[2]->date(), store::Date{std::chrono::seconds(1'700'000'002)});
}

TEST(CoreDataCoordinatorTest, ASaveQueuedJustBeforeTheStoreGoesAwayReachesTheFile) {
  testing::TempFolder folder;
  const auto file = folder.path() / "s.sql";
  auto coordinator = CoreDataCoordinator::create(applicationModel(), file, false);
  auto child = coordinator->newChildContext();
  child->performAndWait([&] {
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{});
    for (auto set : {&LogRecord::setLabel, &LogRecord::setPayload, &LogRecord::setTag, &LogRecord::setUuid}) {
      ((*record).*set)("x");
    }
    saveOrPrintError(*child);
  });
  // Hold the root's queue until the last reference to the store is gone, so
  // its write into the file is still pending when the store goes away. A
  // block queued behind the write tells whether it ran before the release
  // returned.
  const std::weak_ptr<CoreDataCoordinator> watched = coordinator;
  // Keeps the root context alive past the coordinator, so its queue can still be drained at the
  // end.
  auto root = coordinator->privateManagedObjectContext();
  root->perform([watched] {
    while (!watched.expired()) std::this_thread::yield();
  });
  // The main save finishes here; the root's write waits behind the spinning block.
  coordinator->save();
  std::atomic<bool> written = false;
  root->perform([&] { written = true; });
  child.reset();
  // The strong count reaches zero before the destructor runs, which ends the spinning block. The
  // destructor then waits on the same queue, letting the write and the block that sets `written`
  // go first.
  coordinator.reset();
  EXPECT_TRUE(written);
  // Drains the queue, so no block still refers to the local flag or has the file in use when it is
  // reopened.
  root->performAndWait([] {});
  auto reopened = CoreDataCoordinator::create(applicationModel(), file, false);
  EXPECT_EQ(reopened->mainContext().fetch<LogRecord>()->size(), 1u);
}

TEST(CoreDataCoordinatorTest, ContextSaveWaitsOnlyWhenAsked) {
  testing::TempFolder folder;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false);
  CoreDataContext child(coordinator->newChildContext());
  auto insertRecord = [&] {
    auto record = child.create<LogRecord>();
    record->setDate(store::Date{});
    for (auto set : {&LogRecord::setLabel, &LogRecord::setPayload, &LogRecord::setTag, &LogRecord::setUuid}) {
      ((*record).*set)("x");
    }
  };
  insertRecord();
  std::promise<void> gate;
  // Blocks the context's queue until the gate opens, so a save queued after it cannot start.
  child.managedObjectContext->perform([opened = gate.get_future().share()] { opened.wait(); });
  child.save(false);  // returns although the context's queue is held
  // Still true because the queued save is behind the gate; a save that had run would have cleared
  // it.
  EXPECT_TRUE(child.managedObjectContext->hasChanges());
  gate.set_value();
  // Runs after the queued save, so the next check sees its result.
  child.managedObjectContext->performAndWait([] {});
  EXPECT_FALSE(child.managedObjectContext->hasChanges());

  insertRecord();
  child.save(true);
  EXPECT_FALSE(child.managedObjectContext->hasChanges());
  EXPECT_EQ(coordinator->mainContext().fetch<LogRecord>()->size(), 2u);
}

TEST(CoreDataCoordinatorTest, SaveWithoutChangesReportsNothing) {
  testing::TempFolder folder;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false);
  testing::ReportedFailures reported;
  coordinator->save();
  // Also waits for the root save queued by the line before, as both use the root's queue.
  ASSERT_TRUE(coordinator->saveAndWait());
  testing::flush(*coordinator);
  EXPECT_TRUE(reported.lines().empty());
  EXPECT_TRUE(reported.errors().empty());
}

TEST(CoreDataCoordinatorTest, AsyncLoadReportsOnTheMainQueue) {
  testing::TempFolder folder;
  std::optional<Outcome> outcome;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", true,
                                                 [&](const Outcome& o) {
                                                   EXPECT_TRUE(dispatch::isMainThread());
                                                   outcome = o;
                                                 });
  ASSERT_TRUE(coordinator);
  // The completion is queued on the main queue, which is this thread, so the loop must run for it
  // to arrive.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome);
  EXPECT_EQ(outcome->value(), coordinator);
  // A count of zero also shows that the store is open, since a fetch without a store fails.
  EXPECT_EQ(logCount(*coordinator), 0u);
}

TEST(CoreDataCoordinatorTest, FailuresReachTheCompletion) {
  testing::TempFolder folder;
  std::vector<Error> errors;
  // Both loads that use this are synchronous, so the errors are stored in call order: the build
  // failure first, the store failure second.
  auto record = [&](const Outcome& o) { errors.push_back(o.error()); };

  store::Model unusable{"Broken", {store::Entity{"bad name", {{"a", store::AttributeType::string}}}}};
  // The model is refused before the store is loaded, so there is no coordinator to return.
  EXPECT_EQ(CoreDataCoordinator::create(unusable, folder.path() / "a.sql", false, record), nullptr);

  // A file written by a model whose attribute changed type cannot be migrated;
  // the coordinator still comes back, without a store.
  store::Model retyped = applicationModel();
  retyped.entities[0].attributes[1].type = store::AttributeType::boolean;
  // The result is dropped at once, which closes the file before it is opened with the real model.
  CoreDataCoordinator::create(retyped, folder.path() / "b.sql", false);
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "b.sql", false, record);
  ASSERT_TRUE(coordinator);

  ASSERT_EQ(errors.size(), 2u);
  // CoreDataError compares only its kind and model, so the bundle and the cause play no part here;
  // the cause is checked separately below.
  EXPECT_TRUE(errors[0].is(CoreDataError{CoreDataError::Kind::load, "Broken", {}}));
  EXPECT_TRUE(errors[1].is(CoreDataError{CoreDataError::Kind::store, "Vessora", {}}));
  EXPECT_TRUE(errors[1].as<CoreDataError>()->cause->is(
      store::StoreError{store::StoreError::Kind::incompatibleModel, {}}));
  EXPECT_FALSE(coordinator->newChildContext()->fetch(LogRecord::fetchRequest()));

  testing::ReportedFailures reported;
  coordinator->mainContext().create<LogRecord>();
  coordinator->mainContext().create<LogRecord>()->setLabel("x");
  // Two records are pending but one main save covers both, and the root received no changes, so a
  // single report is expected.
  coordinator->save();
  // One line: what failed, the store's error, and which store it was.
  ASSERT_TRUE(reported.await(1));
  ASSERT_EQ(reported.lines().size(), 1u);
  ASSERT_EQ(reported.errors().size(), 1u);
  EXPECT_EQ(reported.lines()[0], "Unable to Save Changes of Main Managed Object Context: " +
                                     reported.errors()[0].description() + ", Vessora store without a file");
}

}  // namespace
}  // namespace vessora
