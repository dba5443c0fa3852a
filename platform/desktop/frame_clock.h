#pragma once

#include <memory>
#include <thread>

#include "platform/dispatch/clock.h"

namespace vessora::desktop {

// Paces the frames of what moves on screen: while it runs, it wakes the main
// queue once a period with an empty work item, and the idle handler that
// follows draws the frame. The period is what the picture asks for at the
// time: what moves slowly is drawn seldom. A thread of its own wakes once a frame to do so:
// a timer armed again on the main queue for each frame wakes the timers'
// watcher twice a frame, and every wake-up costs about what drawing a small
// frame does. A wake still waiting on the main queue is not joined by
// another, so a busy main thread is not flooded. Under a manual clock the
// main queue's own timers pace it, as tests expect. Main thread only.
class FrameClock {
 public:
  FrameClock();
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // The next wake one period on, and every period after while it runs;
  // running already at that period, it keeps its pace, and at another it
  // takes the new one from its last wake.
  void run(dispatch::Duration period);
  // No wake after the one that may be on its way.
  void pause();

 private:
  struct Shared;
  static void pace(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vessora::desktop
