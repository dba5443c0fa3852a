#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace vessora::dispatch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using Date = std::chrono::system_clock::time_point;

// Fractional seconds, the unit every delay and interval is written in.
constexpr Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// Where all time in the process comes from. Deadlines of queues, timers and
// delayed performs are measured on `now()`; `date()` is the calendar time that
// expiry checks and time stamps use. Tests swap in a ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual Date date() const = 0;
  // True when time only moves by `ManualClock::advance`; the scheduler then
  // never fires delayed work by itself.
  virtual bool isManual() const { return false; }
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Date date() const override { return std::chrono::system_clock::now(); }
};

// Virtual time for tests. Advancing it runs every due piece of delayed work
// and every due timer in deadline order (FIFO among equal deadlines), with the
// clock standing at each deadline while that work runs; main-queue work is
// drained on the calling thread, which must be the main thread. No sleeping.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Date start = Date{std::chrono::seconds{1'700'000'000}});

  TimePoint now() const override;
  Date date() const override;
  bool isManual() const override { return true; }

  void advance(Duration by);
  void advanceTo(TimePoint deadline);
  // Runs main-queue work that is ready now (and what it posts in turn) until
  // none is left, without moving time.
  void runUntilIdle();

 private:
  friend class Scheduler;
  void set(TimePoint t);

  std::atomic<TimePoint::rep> ticks_;
  TimePoint startTime_;
  Date startDate_;
};

// The process's clock; a RealClock unless a test installed another.
Clock& clock();
std::shared_ptr<Clock> currentClock();
inline TimePoint now() { return clock().now(); }
inline Date date() { return clock().date(); }

// Installs a clock for the whole process. Delayed work, timers and main-queue
// work left over from the previous clock are dropped, so nothing one test
// scheduled can fire inside the next.
void setClock(std::shared_ptr<Clock> clock);

// Installs a fresh ManualClock for the lifetime of the scope and puts a real
// clock back afterwards.
class ManualClockScope {
 public:
  ManualClockScope();
  ~ManualClockScope();
  ManualClockScope(const ManualClockScope&) = delete;
  ManualClockScope& operator=(const ManualClockScope&) = delete;

  ManualClock& clock() { return *clock_; }
  void advance(Duration by) { clock_->advance(by); }
  void runUntilIdle() { clock_->runUntilIdle(); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace vessora::dispatch
