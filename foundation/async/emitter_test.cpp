/*
 * Pins down what an emitter promises its reactions: calls in subscription order, no replay,
 * removal on false, and a defined outcome when a reaction subscribes or emits during an emission.
 * Tests that care about order share a Log, whose entries join a reaction's name and the value, so
 * one list shows who was called, with what and when.
 */
#include "foundation/async/emitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace vessora {
namespace {

using ::testing::ElementsAre;

// Records "<name><value>" for every call and stays subscribed while `stay` says so.
struct Log {
  std::vector<std::string> calls;
  // The returned reaction keeps a pointer to this Log, so the Log must stay in place for as long
  // as an emitter may call it.
  Emitter<int>::Reaction reaction(std::string name, std::function<bool(int)> stay = [](int) { return true; }) {
    return [this, name, stay](const int& value) {
      calls.push_back(name + std::to_string(value));
      return stay(value);
    };
  }
};

TEST(EmitterTest, StoresEveryValueAndNeverReplays) {
  Emitter<int> emitter;
  EXPECT_FALSE(emitter.value().has_value());
  emitter.emit(1);
  EXPECT_EQ(emitter.value(), 1);

  Log log;
  emitter.subscribe(log.reaction("a"));
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(emitter.value(), 1);

  emitter.emit(2);
  emitter.emit(2);
  EXPECT_THAT(log.calls, ElementsAre("a2", "a2"));
}

TEST(EmitterTest, ReactionReturningFalseIsCalledOnceAndOthersGoOn) {
  Emitter<int> emitter;
  Log log;
  emitter.subscribe(log.reaction("a"));
  emitter.subscribe(log.reaction("b", [](int) { return false; }));
  emitter.subscribe(log.reaction("c"));
  emitter.emit(1);
  emitter.emit(2);
  EXPECT_THAT(log.calls, ElementsAre("a1", "b1", "c1", "a2", "c2"));
}

TEST(EmitterTest, ReactionsSeeTheNewValue) {
  Emitter<int> emitter;
  std::optional<int> seen;
  emitter.subscribe([&](const int&) {
    // The emitter stores the value before it calls anyone, so this reads 5 and not an empty
    // optional.
    seen = emitter.value();
    return true;
  });
  emitter.emit(5);
  EXPECT_EQ(seen, 5);
}

TEST(EmitterTest, SubscriptionDuringEmissionSurvivesAndWaitsForTheNextOne) {
  Emitter<int> emitter;
  Log log;
  emitter.subscribe([&](const int& value) {
    log.calls.push_back("a" + std::to_string(value));
    // The list grows here while emit(1) walks its snapshot, so "late" misses 1 and first hears 2.
    // Returning false afterwards means "late" is subscribed only once.
    emitter.subscribe(log.reaction("late"));
    return false;
  });
  emitter.subscribe(log.reaction("b"));
  emitter.emit(1);
  emitter.emit(2);
  EXPECT_THAT(log.calls, ElementsAre("a1", "b1", "b2", "late2"));
}

TEST(EmitterTest, NestedEmissionKeepsItsOutcome) {
  Emitter<int> emitter;
  Log log;
  // `a` re-emits once; `b` leaves after its first call, which the nested
  // emission makes, so the outer emission must not call it again.
  emitter.subscribe([&](const int& value) {
    log.calls.push_back("a" + std::to_string(value));
    // The nested emission runs to its end inside this call, so `c` hears 10 before the outer loop
    // reaches it with 1.
    if (value == 1) emitter.emit(10);
    return true;
  });
  emitter.subscribe(log.reaction("b", [](int) { return false; }));
  emitter.subscribe(log.reaction("c"));
  emitter.emit(1);
  EXPECT_EQ(emitter.value(), 10);
  emitter.emit(2);
  EXPECT_THAT(log.calls, ElementsAre("a1", "a10", "b10", "c10", "c1", "a2", "c2"));
}

TEST(EmitterTest, ValuelessEventsAndReleaseWithoutCalls) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  int calls = 0;
  {
    Emitter<Void> emitter;
    // The reaction takes over the only strong reference, so the weak pointer expires exactly when
    // the emitter lets the reaction go.
    emitter.subscribe([captured = std::move(captured), &calls](const Void&) {
      ++calls;
      return true;
    });
    emitter.emit({});
    EXPECT_EQ(calls, 1);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vessora
