#include "platform/desktop/frame_clock.h"

#include <atomic>
#include <chrono>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::desktop {

struct FrameClock::Shared {
  Mutex mutex;
  dispatch::Duration period VESSORA_GUARDED_BY(mutex){};
  ConditionVariable changed;
  bool running VESSORA_GUARDED_BY(mutex) = false;
  bool ending VESSORA_GUARDED_BY(mutex) = false;
  // A wake handed to the main queue that has not run yet.
  std::atomic<bool> queued = false;
  // Under a manual clock: a wake is armed on the main queue (main thread).
  bool armed = false;
};

FrameClock::FrameClock() : shared_(std::make_shared<Shared>()) {}

FrameClock::~FrameClock() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(shared_->mutex);
    shared_->ending = true;
    shared_->changed.notifyAll();
  }
  thread_.join();
}

void FrameClock::run(dispatch::Duration period) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (dispatch::clock().isManual()) {
    if (shared_->armed) return;
    shared_->armed = true;
    dispatch::Queue::main().asyncAfter(period, [weak = std::weak_ptr<Shared>(shared_)] {
      if (auto shared = weak.lock()) shared->armed = false;
    });
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([shared = shared_] { pace(shared); });
  MutexLock lock(shared_->mutex);
  if (shared_->running && shared_->period == period) return;
  shared_->running = true;
  shared_->period = period;
  shared_->changed.notifyAll();
}

void FrameClock::pause() {
  VESSORA_ASSERT_MAIN_QUEUE();
  MutexLock lock(shared_->mutex);
  shared_->running = false;
}

void FrameClock::pace(const std::shared_ptr<Shared>& shared) {
  using Steady = std::chrono::steady_clock;
  MutexLock lock(shared->mutex);
  // The last wake, or when the clock started to run.
  Steady::time_point last;
  bool paced = false;
  while (!shared->ending) {
    if (!shared->running) {
      paced = false;
      shared->changed.wait(shared->mutex);
      continue;
    }
    if (!paced) {
      paced = true;
      last = Steady::now();
    }
    const auto period = std::chrono::duration_cast<Steady::duration>(shared->period);
    Steady::time_point next = last + period;
    // Woken before the time: running was asked again (perhaps at another
    // period), a pause or the end.
    if (shared->changed.waitUntil(shared->mutex, next) == std::cv_status::no_timeout) continue;
    if (!shared->running) continue;
    // A main thread that fell behind gets no burst of wakes to catch up.
    last = next;
    if (const auto now = Steady::now(); last + period <= now) last = now;
    if (shared->queued.exchange(true)) continue;
    dispatch::Queue::main().async([weak = std::weak_ptr<Shared>(shared)] {
      if (auto alive = weak.lock()) alive->queued = false;
    });
  }
}

}  // namespace vessora::desktop
