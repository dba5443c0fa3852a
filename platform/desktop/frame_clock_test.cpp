#include "platform/desktop/frame_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/main_run_loop.h"

namespace vessora::desktop {
namespace {

using namespace std::chrono_literals;

// Counts the wakes the clock hands the main queue: each is a work item, and
// the idle handler runs after it.
class FrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::MainQueue::shared().setIdleHandler([this] { ++wakes_; });
  }
  void TearDown() override {
    dispatch::MainQueue::shared().setIdleHandler(nullptr);
    dispatch::MainQueue::shared().dropAll();
  }
  int wakesDuring(std::chrono::milliseconds span) {
    wakes_ = 0;
    dispatch::MainRunLoop::runUntil([] { return false; }, span);
    return wakes_;
  }

  int wakes_ = 0;
};

TEST_F(FrameClockTest, WakesTheMainQueueAFrameAtATimeWhileItRunsAndStopsWhenPaused) {
  FrameClock clock;
  clock.run(dispatch::seconds(1.0 / 60));
  // A loaded machine wakes later: far fewer than sixty a second will do,
  // and none may come faster than the period.
  const int running = wakesDuring(1000ms);
  EXPECT_GE(running, 10);
  EXPECT_LE(running, 61);
  clock.run(dispatch::seconds(1.0 / 60));
  clock.pause();
  EXPECT_LE(wakesDuring(300ms), 1) << "the wake on its way, at most";
}

TEST_F(FrameClockTest, RunAtAnotherPeriodTakesItAtOnce) {
  FrameClock clock;
  clock.run(dispatch::seconds(1.0 / 60));
  EXPECT_GE(wakesDuring(300ms), 3);
  clock.run(dispatch::seconds(0.25));
  // Four at most in a second at the new pace (one may have been on its way).
  const int slow = wakesDuring(1000ms);
  EXPECT_GE(slow, 1);
  EXPECT_LE(slow, 5);
  clock.run(dispatch::seconds(1.0 / 60));
  EXPECT_GE(wakesDuring(300ms), 3) << "and back";
}

TEST_F(FrameClockTest, AMainThreadThatFellBehindFindsOneWakeWaitingNotABacklog) {
  FrameClock clock;
  clock.run(dispatch::seconds(1.0 / 60));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(dispatch::MainQueue::shared().drain(), 1);
}

}  // namespace
}  // namespace vessora::desktop
