#include "platform/desktop/frame_clock.h"

#include <atomic>
#include <chrono>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::desktop {

struct FrameClock::Shared {
  explicit Shared(dispatch::Duration p) : period(p) {}

  const dispatch::Duration period;
  Mutex mutex;
  ConditionVariable changed;
  bool running VESSORA_GUARDED_BY(mutex) = false;
  bool ending VESSORA_GUARDED_BY(mutex) = false;
  // A wake handed to the main queue that has not run yet.
  std::atomic<bool> queued = false;
  // Under a manual clock: a wake is armed on the main queue (main thread).
  bool armed = false;
};

FrameClock::FrameClock(dispatch::Duration period) : shared_(std::make_shared<Shared>(period)) {}

FrameClock::~FrameClock() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(shared_->mutex);
    shared_->ending = true;
    shared_->changed.notifyAll();
  }
  thread_.join();
}

void FrameClock::run() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (dispatch::clock().isManual()) {
    if (shared_->armed) return;
    shared_->armed = true;
    dispatch::Queue::main().asyncAfter(shared_->period, [weak = std::weak_ptr<Shared>(shared_)] {
      if (auto shared = weak.lock()) shared->armed = false;
    });
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([shared = shared_] { pace(shared); });
  MutexLock lock(shared_->mutex);
  if (shared_->running) return;
  shared_->running = true;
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
  Steady::time_point next;
  bool paced = false;
  while (!shared->ending) {
    if (!shared->running) {
      paced = false;
      shared->changed.wait(shared->mutex);
      continue;
    }
    if (!paced) {
      paced = true;
      next = Steady::now() + shared->period;
    }
    // Woken before the time: running was asked again, a pause or the end.
    if (shared->changed.waitUntil(shared->mutex, next) == std::cv_status::no_timeout) continue;
    if (!shared->running) continue;
    // A main thread that fell behind gets no burst of wakes to catch up.
    next += shared->period;
    if (const auto now = Steady::now(); next <= now) next = now + shared->period;
    if (shared->queued.exchange(true)) continue;
    dispatch::Queue::main().async([weak = std::weak_ptr<Shared>(shared)] {
      if (auto alive = weak.lock()) alive->queued = false;
    });
  }
}

}  // namespace vessora::desktop
