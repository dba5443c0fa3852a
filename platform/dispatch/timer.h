#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/scheduler.h"

namespace vessora::dispatch {

// A run-loop timer on the main run loop. The run loop keeps a valid timer
// alive; `invalidate` (from the main thread) guarantees it never fires again.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats, Block block);

  // The target is held weakly: once it is gone the timer invalidates itself
  // instead of firing.
  template <typename T>
  static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats,
                                          const std::shared_ptr<T>& target,
                                          void (T::*action)(Timer&)) {
    std::weak_ptr<T> weak = target;
    return scheduled(interval, repeats, [weak, action](Timer& timer) {
      if (auto strong = weak.lock()) {
        ((*strong).*action)(timer);
      } else {
        timer.invalidate();
      }
    });
  }

  void invalidate();
  bool isValid() const;
  // Fires now, outside the schedule; a one-shot timer is invalidated by it.
  void fire();

  Duration timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }
  TimePoint fireDate() const;

  Timer(Duration interval, bool repeats, Block block);

 private:
  void schedule(TimePoint at);
  void onDeadline(unsigned long long generation);

  Duration interval_;
  bool repeats_;
  mutable Mutex mutex_;
  Block block_ VESSORA_GUARDED_BY(mutex_);
  bool valid_ VESSORA_GUARDED_BY(mutex_) = true;
  TimePoint fireDate_ VESSORA_GUARDED_BY(mutex_) {};
  unsigned long long generation_ VESSORA_GUARDED_BY(mutex_) = 0;
  // The pending deadline, taken back when the timer is invalidated: a sweep
  // ends hundreds of timers long before they are due.
  std::optional<Scheduler::Ticket> ticket_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::dispatch
