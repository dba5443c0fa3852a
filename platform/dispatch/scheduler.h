#pragma once

#include <cstdint>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

class MainQueue;

// Holds delayed work until its deadline on the process clock and then hands
// it to its queue. With a real clock a background thread watches the
// deadlines; with a manual clock only `ManualClock::advance` moves them.
class Scheduler {
 public:
  // Names one piece of scheduled work, for `cancel`.
  struct Ticket {
    TimePoint deadline;
    std::uint64_t sequence = 0;
  };

  static Scheduler& shared();

  Ticket schedule(TimePoint deadline, std::shared_ptr<Queue> queue, Work work);
  // Drops the work if it is still waiting for its deadline, releasing what it
  // holds at once; work already handed to its queue is not called back.
  void cancel(const Ticket& ticket);
  void advanceManualClock(ManualClock& clock, TimePoint target);
  // Drops all pending delayed work; returns it so it is released outside
  // every lock.
  void dropAll();

 private:
  Scheduler();
  struct State;
  void watchRealClock();

  std::shared_ptr<State> state_;
};

}  // namespace vessora::dispatch
