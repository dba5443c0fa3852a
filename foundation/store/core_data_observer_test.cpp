/*
 * Checks which callbacks a change notice reaches, in what order and how often. Most tests post
 * hand-made notices for an in-memory fixture's context, so they choose exactly which sets an
 * object is in; the expectations follow directly and rely on delivery within the post call. The
 * last test instead adds records through a coordinator with a store file and waits for the main
 * run loop.
 */
#include "foundation/store/core_data_observer.h"

#include <gtest/gtest.h>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/test/store_test_support.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/store/context.h"

namespace vessora {
namespace {

using State = CoreDataObserver::State;
using Kind = CoreDataObserver::ChangeType::Kind;

class CoreDataObserverTest : public ::testing::Test {
 protected:
  // Each initializer uses the member before it, so the declaration order of coordinator, context
  // and observer matters.
  CoreDataObserverTest()
      : coordinator_(CoreDataCoordinator::make(applicationModel()).value()),
        context_(coordinator_->mainContext().managedObjectContext),
        observer_(CoreDataObserver::make(context_)) {}

  std::shared_ptr<store::Object> object() { return context_->insert<LogRecord>(); }

  // The sender is a parameter so that a test can also post in the name of a context the observer
  // does not follow.
  void post(const std::shared_ptr<store::Context>& from, dispatch::UserInfo info) {
    dispatch::NotificationCenter::defaultCenter().post(store::kObjectsDidChangeNotification, from, std::move(info));
  }

  std::shared_ptr<CoreDataCoordinator> coordinator_;
  std::shared_ptr<store::Context> context_;
  std::shared_ptr<CoreDataObserver> observer_;
};

TEST_F(CoreDataObserverTest, ChangedHearsEveryChangeInGroupOrder) {
  auto a = object(), b = object(), c = object(), d = object();
  std::vector<std::vector<CoreDataObserver::ChangeType>> calls;
  observer_->changed = [&](const dispatch::Notification&, const auto& changes) { calls.push_back(changes); };

  // The sets are listed in the reverse of the expected order, so the order seen in `changed` has
  // to come from the observer's own grouping.
  post(context_, {{store::kRefreshedObjectsKey, store::ObjectSet{d}},
                  {store::kDeletedObjectsKey, store::ObjectSet{c}},
                  {store::kUpdatedObjectsKey, store::ObjectSet{b}},
                  {store::kInsertedObjectsKey, store::ObjectSet{a}}});
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 4u);
  const std::pair<Kind, std::shared_ptr<store::Object>> expected[] = {
      {Kind::inserted, a}, {Kind::updated, b}, {Kind::deleted, c}, {Kind::refreshed, d}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[0][i].kind, expected[i].first);
    EXPECT_EQ(calls[0][i].object, expected[i].second);
  }

  // A notice with nothing usable still reaches `changed`, with no changes.
  post(context_, {{store::kInsertedObjectsKey, std::string("not a set")}});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].empty());

  // Another context's notices, and any notice while disabled, are ignored.
  auto other = coordinator_->newChildContext();
  // Neither this post nor the one made while disabled may add a call, so a single check for 2
  // afterwards covers both.
  post(other, {{store::kInsertedObjectsKey, store::ObjectSet{a}}});
  observer_->enabled = false;
  post(context_, {{store::kInsertedObjectsKey, store::ObjectSet{a}}});
  EXPECT_EQ(calls.size(), 2u);
  observer_->enabled = true;
  // The same notice gets through once the flag is back, which shows that the flag alone had
  // silenced it and that the subscription outlived the pause.
  post(context_, {{store::kInsertedObjectsKey, store::ObjectSet{a}}});
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(CoreDataObserverTest, ActionsHearTheFirstWantedKindOnce) {
  struct Case {
    const char* name;
    State wanted;
    std::vector<const char*> keys;  // the sets the object is in
    std::optional<State> heard;
  };
  // Groups are tried as inserted, updated, deleted, refreshed. For updated or deleted (2 | 4 = 6)
  // with the object in both sets, inserted is skipped because 6 & 1 is 0, then updated matches
  // because 6 & 2 is 2, and deleted is not reached.
  const Case cases[] = {
      {"updated action, object deleted", State::updated, {store::kDeletedObjectsKey}, std::nullopt},
      {"all, object deleted", State::all, {store::kDeletedObjectsKey}, State::deleted},
      {"all, object only refreshed", State::all, {store::kRefreshedObjectsKey}, State::refreshed},
      {"inserted and updated: inserted first", State::all,
       {store::kUpdatedObjectsKey, store::kInsertedObjectsKey}, State::inserted},
      {"updated or deleted, object in both", State::updated | State::deleted,
       {store::kDeletedObjectsKey, store::kUpdatedObjectsKey}, State::updated},
      {"inserted action, object updated", State::inserted, {store::kUpdatedObjectsKey}, std::nullopt},
  };
  for (const Case& test : cases) {
    // The bystander shares every set with the target but has no action, so a call made for it
    // would fail the check inside the completion.
    auto target = object(), bystander = object();
    std::vector<State> heard;
    observer_->observe(target, test.wanted, [&](const auto& changed, State state) {
      EXPECT_EQ(changed, target);
      heard.push_back(state);
    });
    dispatch::UserInfo info;
    for (const char* key : test.keys) info[key] = store::ObjectSet{bystander, target};
    post(context_, info);
    if (test.heard) {
      EXPECT_EQ(heard, std::vector<State>{*test.heard}) << test.name;
    } else {
      EXPECT_TRUE(heard.empty()) << test.name;
    }
    // The completion refers to `target` and `heard` of this round, so it has to be dropped before
    // they go out of scope.
    observer_->removeAll();
  }
}

TEST_F(CoreDataObserverTest, RemoveDropsActionsHoldingTheGivenKinds) {
  auto target = object();
  std::vector<std::string> heard;
  // The name is captured by copy because the returned completion outlives this call's parameter;
  // `heard` lives as long as the test and can be a reference.
  auto record = [&](std::string name) { return [&heard, name](const auto&, State) { heard.push_back(name); }; };
  observer_->observe(target, State::all, record("all"));
  observer_->observe(target, State::updated, record("updated"));
  observer_->observe(target, State::inserted, record("inserted"));
  observer_->observe(target, State::inserted | State::deleted, record("inserted+deleted"));
  // The target is in three sets at once, yet each remaining action may add its name only once.
  const dispatch::UserInfo everything{{store::kInsertedObjectsKey, store::ObjectSet{target}},
                                      {store::kUpdatedObjectsKey, store::ObjectSet{target}},
                                      {store::kDeletedObjectsKey, store::ObjectSet{target}}};

  // Drops "all" (15 & 2 is 2) and "updated" (2 & 2 is 2). "inserted" (1 & 2 is 0) and
  // "inserted+deleted" (5 & 2 is 0) stay, and are heard in the order they were registered.
  observer_->remove(target, State::updated);
  post(context_, everything);
  EXPECT_EQ(heard, (std::vector<std::string>{"inserted", "inserted+deleted"}));

  // Neither remaining action holds all four kinds, so the containment rule alone would keep both;
  // `all` has to erase the object's whole entry.
  observer_->remove(target, State::all);
  heard.clear();
  post(context_, everything);
  EXPECT_TRUE(heard.empty());
}

TEST_F(CoreDataObserverTest, MainContextObserverIsSharedAndHearsAChildSaveOnce) {
  testing::TempFolder folder;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), folder.path() / "s.sql", false);
  auto& observer = coordinator->mainContext().observer();
  EXPECT_EQ(observer, coordinator->mainContext().observer());

  std::vector<std::vector<CoreDataObserver::ChangeType>> calls;
  observer->changed = [&](const dispatch::Notification&, const auto& changes) {
    EXPECT_TRUE(dispatch::isMainThread());
    calls.push_back(changes);
  };
  testing::addLogRecords(*coordinator, 2);
  // The notice is expected on the main thread, so the loop has to run before the calls are
  // counted. Two records in one call, rather than two calls, is the point of the check.
  dispatch::MainRunLoop::runUntilIdle();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][0].kind, Kind::inserted);
  EXPECT_EQ(calls[0][1].kind, Kind::inserted);
}

}  // namespace
}  // namespace vessora
