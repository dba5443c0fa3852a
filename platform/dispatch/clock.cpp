#include "platform/dispatch/clock.h"

#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/delayed_perform_registry.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/scheduler.h"

namespace vessora::dispatch {
namespace {

struct ClockSlot {
  Mutex mutex;
  std::shared_ptr<Clock> current VESSORA_GUARDED_BY(mutex) = std::make_shared<RealClock>();
  // Clocks that were replaced stay alive: another thread may be reading one
  // through the reference `clock()` handed out just before the swap.
  std::vector<std::shared_ptr<Clock>> retired VESSORA_GUARDED_BY(mutex);
  std::atomic<Clock*> fast{current.get()};
};

ClockSlot& slot() {
  static ClockSlot* instance = new ClockSlot;
  return *instance;
}

}  // namespace

// Every manual clock starts at the same instant, so a test computes the same
// deadlines (down to floating-point rounding) on every run.
ManualClock::ManualClock(Date start)
    : ticks_(std::chrono::duration_cast<Duration>(std::chrono::hours(1)).count()),
      startTime_(now()),
      startDate_(start) {}

TimePoint ManualClock::now() const { return TimePoint(TimePoint::duration(ticks_.load())); }

Date ManualClock::date() const {
  return startDate_ + std::chrono::duration_cast<Date::duration>(now() - startTime_);
}

void ManualClock::set(TimePoint t) { ticks_.store(t.time_since_epoch().count()); }

void ManualClock::advance(Duration by) { advanceTo(now() + by); }

void ManualClock::advanceTo(TimePoint deadline) { Scheduler::shared().advanceManualClock(*this, deadline); }

void ManualClock::runUntilIdle() {
  if (isMainThread()) MainQueue::shared().drain();
}

Clock& clock() { return *slot().fast.load(); }

std::shared_ptr<Clock> currentClock() {
  MutexLock lock(slot().mutex);
  return slot().current;
}

void setClock(std::shared_ptr<Clock> clock) {
  {
    MutexLock lock(slot().mutex);
    slot().retired.push_back(slot().current);
    slot().current = std::move(clock);
    slot().fast.store(slot().current.get());
  }
  Scheduler::shared().dropAll();
  MainQueue::shared().dropAll();
  detail::dropAllPerformRequests();
}

ManualClockScope::ManualClockScope() : clock_(std::make_shared<ManualClock>()) { setClock(clock_); }

ManualClockScope::~ManualClockScope() { setClock(std::make_shared<RealClock>()); }

}  // namespace vessora::dispatch
