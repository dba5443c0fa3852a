#pragma once

#include <chrono>
#include <memory>

#include "platform/dispatch/clock.h"

namespace vessora::desktop {

// Paces the frames of what moves on screen: while it runs, it ends the main
// thread's wait once a period, and the idle handler that follows draws the
// frame and asks for the next one (`run` again). The period is what the picture asks for at the time: what moves
// slowly is drawn seldom. The main thread's own wait times out for each
// frame: a thread of its own, or a timer, would wake another thread first
// and that one the main thread, and a wake-up costs about what drawing a
// small frame does. A main thread that fell behind finds one wake due, not
// a backlog. Under a manual clock the main queue's own timers pace it, as
// tests expect. Main thread only.
class FrameClock {
 public:
  FrameClock();
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // The next wake one period after the last; running already at that
  // period, it keeps its pace, and at another it takes the new one from its
  // last wake.
  void run(dispatch::Duration period);
  // No wake after this.
  void pause();

 private:
  using Steady = std::chrono::steady_clock;

  bool running_ = false;
  dispatch::Duration period_{};
  // The last wake, or when the clock started to run.
  Steady::time_point last_;
  // Under a manual clock: a wake is armed on the main queue.
  std::shared_ptr<bool> armed_ = std::make_shared<bool>(false);
};

}  // namespace vessora::desktop
