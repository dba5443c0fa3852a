/*
 * Checks that work scheduled on the main queue follows the process clock. The first three tests
 * hold a ManualClockScope, so time stands still until they advance it and deadlines can be
 * compared exactly. The last one runs on the real clock and pumps the main run loop until a serial
 * queue reports back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {
namespace {

TEST(ManualClockTest, RunsDelayedMainWorkInDeadlineOrderAndFifoAmongEqualDeadlines) {
  ManualClockScope time;
  const TimePoint start = now();
  std::vector<std::string> ran;
  auto record = [&](std::string name) {
    return [&ran, &time, start, name] {
      // Labels carry whole milliseconds since the start, so "a1" run at 0.1 s is recorded as
      // "a1@100".
      ran.push_back(name + "@" + std::to_string((time.clock().now() - start).count() / 1'000'000));
    };
  };
  Queue::main().asyncAfter(seconds(0.3), record("c"));
  Queue::main().asyncAfter(seconds(0.1), record("a1"));
  Queue::main().asyncAfter(seconds(0.1), record("a2"));
  Queue::main().asyncAfter(seconds(0.2), [&] {
    record("b")();
    // Work posted by due work runs before later deadlines.
    Queue::main().async(record("b-follow-up"));
  });

  // This passes the deadlines at 0.1 and 0.2 but not 0.3, so "c" stays pending until the next
  // advance reaches it.
  time.advance(seconds(0.25));
  EXPECT_EQ(ran, (std::vector<std::string>{"a1@100", "a2@100", "b@200", "b-follow-up@200"}));
  EXPECT_EQ(now() - start, seconds(0.25));

  time.advance(seconds(0.05));
  EXPECT_EQ(ran.back(), "c@300");
}

TEST(ManualClockTest, AdvancingMovesTheDateToo) {
  ManualClockScope time;
  const Date before = date();
  time.advance(seconds(90));
  EXPECT_EQ(date() - before, std::chrono::seconds(90));
}

TEST(ManualClockTest, InstallingAClockDropsWorkScheduledUnderThePreviousOne) {
  bool ran = false;
  {
    ManualClockScope first;
    Queue::main().asyncAfter(seconds(1), [&] { ran = true; });
    Queue::main().async([&] { ran = true; });
  }
  ManualClockScope second;
  // Two seconds would pass the first item's one-second deadline if it had survived the change of
  // clock.
  second.advance(seconds(2));
  EXPECT_FALSE(ran);
}

TEST(RealClockTest, DelayedWorkOnASerialQueueRunsAfterItsDelay) {
  auto queue = Queue::serial("test.delayed");
  const TimePoint start = now();
  std::atomic<bool> ran = false;
  TimePoint ranAt;
  queue->asyncAfter(std::chrono::milliseconds(30), [&] {
    ranAt = now();
    // The flag is set after ranAt is written, so once the main thread sees it, reading ranAt is no
    // race.
    Queue::main().async([&] { ran = true; });
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return ran.load(); }));
  EXPECT_GE(ranAt - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace vessora::dispatch
