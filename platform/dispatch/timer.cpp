#include "platform/dispatch/timer.h"

#include <utility>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {
namespace {

// A non-positive interval would make a repeating timer spin.
constexpr Duration kMinimumInterval = std::chrono::microseconds(100);

}  // namespace

Timer::Timer(Duration interval, bool repeats, Block block)
    : interval_(interval > Duration::zero() ? interval : kMinimumInterval),
      repeats_(repeats),
      block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduled(Duration interval, bool repeats, Block block) {
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
  timer->schedule(now() + timer->interval_);
  return timer;
}

void Timer::schedule(TimePoint at) {
  // Under the lock, so that an invalidation meanwhile finds the ticket.
  MutexLock lock(mutex_);
  if (!valid_) return;
  fireDate_ = at;
  const unsigned long long generation = ++generation_;
  // The pending run keeps the timer alive, as a run loop keeps its timers.
  ticket_ = Scheduler::shared().schedule(at, Queue::main().shared_from_this(),
                                         [self = shared_from_this(), generation] { self->onDeadline(generation); });
}

void Timer::onDeadline(unsigned long long generation) {
  TimePoint fired;
  {
    MutexLock lock(mutex_);
    if (!valid_ || generation != generation_) return;
    fired = fireDate_;
  }
  if (repeats_) {
    // Missed periods are skipped rather than fired in a burst.
    TimePoint next = fired + interval_;
    const TimePoint current = now();
    while (next <= current) next += interval_;
    schedule(next);
  }
  fire();
}

void Timer::fire() {
  Block block;
  {
    MutexLock lock(mutex_);
    if (!valid_) return;
    block = block_;
  }
  block(*this);
  if (!repeats_) invalidate();
}

void Timer::invalidate() {
  Block released;
  std::optional<Scheduler::Ticket> ticket;
  {
    MutexLock lock(mutex_);
    valid_ = false;
    ++generation_;
    released.swap(block_);
    ticket = std::exchange(ticket_, std::nullopt);
  }
  // Last: the pending run may hold the only reference to this timer.
  if (ticket) Scheduler::shared().cancel(*ticket);
}

bool Timer::isValid() const {
  MutexLock lock(mutex_);
  return valid_;
}

TimePoint Timer::fireDate() const {
  MutexLock lock(mutex_);
  return fireDate_;
}

}  // namespace vessora::dispatch
