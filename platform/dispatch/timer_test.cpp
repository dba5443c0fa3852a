/*
 * Tests timers and delayed performs on a manual clock, so that no test waits in real time. Each
 * test sets up its `ManualClockScope` before it schedules anything, then advances the clock and
 * checks at once what ran, which relies on due work having finished when `advance` returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/delayed_perform.h"
#include "platform/dispatch/timer.h"

namespace vessora::dispatch {
namespace {

TEST(TimerTest, RepeatingTimerFiresOncePerPeriod) {
  ManualClockScope time;
  int fired = 0;
  auto timer = Timer::scheduled(seconds(3), true, [&](Timer&) { ++fired; });

  time.advance(seconds(2.9));
  EXPECT_EQ(fired, 0);
  time.advance(seconds(0.1));
  EXPECT_EQ(fired, 1);
  // Covers the deadlines at 6, 9 and 12 s. The clock stops at each in turn, so none is skipped as
  // missed and the count goes from 1 to 4.
  time.advance(seconds(9));
  EXPECT_EQ(fired, 4);
  EXPECT_TRUE(timer->isValid());
  timer->invalidate();
}

TEST(TimerTest, OneShotTimerFiresOnceAndInvalidatesItself) {
  ManualClockScope time;
  int fired = 0;
  auto timer = Timer::scheduled(seconds(1), false, [&](Timer&) { ++fired; });
  time.advance(seconds(5));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST(TimerTest, InvalidatedTimerNeverFiresAndIsReleasedAtOnce) {
  ManualClockScope time;
  int fired = 0;
  int neighbourFired = 0;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  auto timer = Timer::scheduled(seconds(1), true, [&fired, captured](Timer&) { ++fired; });
  // Due at the same instant: only the invalidated one may go.
  auto neighbour = Timer::scheduled(seconds(1), false, [&](Timer&) { ++neighbourFired; });
  // Leaves the timer's block with the last reference, so `watch` shows when the block is released.
  captured.reset();

  time.advance(seconds(0.5));
  timer->invalidate();
  EXPECT_TRUE(watch.expired());
  std::weak_ptr<Timer> watchTimer = timer;
  timer.reset();
  EXPECT_TRUE(watchTimer.expired()) << "its deadline no longer holds it";
  time.advance(seconds(10));
  EXPECT_EQ(fired, 0);
  // Both tickets have the same deadline; their sequence numbers tell them apart when one is
  // cancelled.
  EXPECT_EQ(neighbourFired, 1);
}

TEST(TimerTest, TimerInvalidatedFromItsOwnBlockStopsRepeating) {
  ManualClockScope time;
  int fired = 0;
  // The returned pointer is dropped: the pending deadline alone keeps the timer alive.
  Timer::scheduled(seconds(1), true, [&](Timer& timer) {
    // The deadline at 3 s is already scheduled when the second run starts, so invalidating must
    // take it back.
    if (++fired == 2) timer.invalidate();
  });
  time.advance(seconds(10));
  EXPECT_EQ(fired, 2);
}

struct Target {
  int ticks = 0;
  void tick(Timer&) { ++ticks; }
};

TEST(TimerTest, HoldsItsTargetWeaklyAndStopsOnceItIsGone) {
  ManualClockScope time;
  auto target = std::make_shared<Target>();
  std::weak_ptr<Target> watch = target;
  auto timer = Timer::scheduled(seconds(1), true, target, &Target::tick);
  time.advance(seconds(1));
  EXPECT_EQ(target->ticks, 1);

  target.reset();
  EXPECT_TRUE(watch.expired());
  // At 2 s the block finds the target gone and invalidates the timer.
  time.advance(seconds(1));
  EXPECT_FALSE(timer->isValid());
}

TEST(DelayedPerformTest, CancelIsScopedToTargetAndAction) {
  ManualClockScope time;
  auto scroller = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  std::vector<std::string> ran;
  auto perform = [&](const std::shared_ptr<int>& target, const std::string& action, const std::string& tag) {
    performAfterDelay(target, action, seconds(1), [&ran, tag] { ran.push_back(tag); });
  };
  perform(scroller, "fadeOut", "scroller.fadeOut.1");
  perform(scroller, "fadeOut", "scroller.fadeOut.2");
  perform(scroller, "flash", "scroller.flash");
  perform(other, "fadeOut", "other.fadeOut");

  // Drops both requests that match target and action; the others differ in one of the two.
  cancelPreviousPerformRequests(scroller.get(), "fadeOut");
  time.advance(seconds(1));
  EXPECT_EQ(ran, (std::vector<std::string>{"scroller.flash", "other.fadeOut"}));
}

TEST(DelayedPerformTest, RequestKeepsItsTargetUntilRunOrCancelled) {
  ManualClockScope time;
  auto target = std::make_shared<int>(0);
  std::weak_ptr<int> watch = target;
  performAfterDelay(target, "a", seconds(1), [] {});
  performAfterDelay(target, "b", seconds(2), [] {});
  // Still identifies the target once the test has given up its own reference.
  const void* identity = target.get();
  target.reset();
  EXPECT_FALSE(watch.expired());

  time.advance(seconds(1));
  // "a" has run, but "b", due at 2 s, still holds the target.
  EXPECT_FALSE(watch.expired());
  cancelPreviousPerformRequests(identity);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vessora::dispatch
