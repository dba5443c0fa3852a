#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

// The queue whose work only the main thread runs, whenever something pumps
// it: the run loop of a program, or a test through the manual clock.
class MainQueue final : public Queue {
 public:
  MainQueue() : Queue(Kind::main, "main") {}

  static MainQueue& shared();

  void async(Work work) override;
  void sync(Work work) override;
  // Not while the main thread runs a serial queue's work in its place.
  bool isCurrent() const override;

  // Runs ready work, including what it posts, until none is left or `done`
  // holds (checked after every item).
  int drain(const std::function<bool()>& done = {});
  // Waits up to `deadline` (real time) for work, or for the wake, whose
  // idle handler it runs; false on time-out.
  bool waitForWork(std::chrono::steady_clock::time_point deadline);
  // Runs work until `requestStop`; used by the program's run loop.
  void runUntilStopped();
  void requestStop();
  // Drops ready work left over from an earlier clock.
  void dropAll();
  // Runs on the main thread each time the queue runs dry after work, outside
  // any work item: what a display uses to put a batch of changes on screen
  // at once, without waking when nothing happened. Null by default.
  void setIdleHandler(std::function<void()> handler);
  // Ends the main thread's wait for work once at `deadline` (real time), as
  // if work had come and gone: the idle handler runs then. What paces frames
  // wakes the main thread this way, so a frame wakes no other thread first.
  // A later call replaces the deadline; none clears it. Main thread only.
  void wakeAt(std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  bool runOne();
  void becameIdle();
  // Waits for work (or a stop request, when it `stops` the wait) or the
  // wake, whichever comes first, up to `deadline` when there is one; true
  // when the wake came (and was cleared).
  bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline, bool stops) VESSORA_REQUIRES(mutex_);
  // Ends a wait in waitUntil, after the lock is let go.
  void signal();

  Mutex mutex_;
  // The main thread sleeps on this word, not on a condition variable: one
  // that times out takes its mutex back marked as contended, and letting it
  // go then costs a system call to wake no one, on every frame a display
  // paces with the wake. Bumped for each change a wait must see.
  std::atomic<std::uint32_t> signals_ = 0;
  std::atomic<int> sleepers_ = 0;
  std::deque<Work> ready_ VESSORA_GUARDED_BY(mutex_);
  bool stopRequested_ VESSORA_GUARDED_BY(mutex_) = false;
  std::function<void()> idleHandler_;
  // Read and written by the main thread only.
  std::optional<std::chrono::steady_clock::time_point> wake_;
};

}  // namespace vessora::dispatch
