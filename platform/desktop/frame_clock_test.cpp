#include "platform/desktop/frame_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/main_run_loop.h"

namespace vessora::desktop {
namespace {

using namespace std::chrono_literals;

// Counts the wakes the clock gives the main thread: the idle handler runs
// for each and, as a display's does, asks for the next frame.
class FrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::MainQueue::shared().setIdleHandler([this] {
      ++wakes_;
      if (running_) clock_.run(period_);
    });
  }
  void TearDown() override {
    dispatch::MainQueue::shared().setIdleHandler(nullptr);
    dispatch::MainQueue::shared().dropAll();
  }
  void run(dispatch::Duration period) {
    period_ = period;
    running_ = true;
    clock_.run(period);
  }
  void pause() {
    running_ = false;
    clock_.pause();
  }
  int wakesDuring(std::chrono::milliseconds span) {
    wakes_ = 0;
    dispatch::MainRunLoop::runUntil([] { return false; }, span);
    return wakes_;
  }

  FrameClock clock_;
  dispatch::Duration period_{};
  bool running_ = false;
  int wakes_ = 0;
};

TEST_F(FrameClockTest, WakesTheMainThreadAFrameAtATimeWhileItRunsAndStopsWhenPaused) {
  run(dispatch::seconds(1.0 / 60));
  // A loaded machine wakes later: far fewer than sixty a second will do,
  // and none may come faster than the period.
  const int running = wakesDuring(1000ms);
  EXPECT_GE(running, 10);
  EXPECT_LE(running, 61);
  pause();
  EXPECT_EQ(wakesDuring(300ms), 0);
}

TEST_F(FrameClockTest, RunAtAnotherPeriodTakesItAtOnce) {
  run(dispatch::seconds(1.0 / 60));
  EXPECT_GE(wakesDuring(300ms), 3);
  run(dispatch::seconds(0.25));
  // Four at most in a second at the new pace.
  const int slow = wakesDuring(1000ms);
  EXPECT_GE(slow, 1);
  EXPECT_LE(slow, 5);
  run(dispatch::seconds(1.0 / 60));
  EXPECT_GE(wakesDuring(300ms), 3) << "and back";
}

TEST_F(FrameClockTest, AMainThreadThatFellBehindFindsOneWakeDueNotABacklog) {
  run(dispatch::seconds(1.0 / 60));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(wakesDuring(5ms), 1);
}

// The wake is the main thread's own wait timing out: a program that runs
// its loop until stopped draws its frames too.
TEST_F(FrameClockTest, TheRunLoopOfAProgramWakesForFramesUntilItStops) {
  run(dispatch::seconds(1.0 / 60));
  dispatch::MainQueue::shared().asyncAfter(dispatch::seconds(0.3), [] { dispatch::MainRunLoop::stop(); });
  wakes_ = 0;
  dispatch::MainRunLoop::run();
  EXPECT_GE(wakes_, 3);
  EXPECT_LE(wakes_, 20);
}

}  // namespace
}  // namespace vessora::desktop
