#include "platform/dispatch/scheduler.h"

#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/main_queue.h"

namespace vessora::dispatch {

struct Scheduler::State {
  struct Entry {
    std::shared_ptr<Queue> queue;
    Work work;
  };
  using Key = std::pair<TimePoint, std::uint64_t>;  // deadline, then arrival order

  Mutex mutex;
  ConditionVariable changed;
  std::map<Key, Entry> entries VESSORA_GUARDED_BY(mutex);
  std::uint64_t nextSequence VESSORA_GUARDED_BY(mutex) = 0;
  bool watcherStarted VESSORA_GUARDED_BY(mutex) = false;
  // The deadline the watcher last went to sleep until; absent while it
  // sleeps until told. An entry due later needs no wake-up: the watcher
  // finds it when it wakes anyway, and a sweep schedules a time-out a ping.
  std::optional<TimePoint> watcherWakesAt VESSORA_GUARDED_BY(mutex);

  // Takes the earliest entry due at or before `limit`.
  std::optional<std::pair<TimePoint, Entry>> takeDue(TimePoint limit) VESSORA_REQUIRES(mutex) {
    if (entries.empty() || entries.begin()->first.first > limit) return std::nullopt;
    auto node = entries.extract(entries.begin());
    return std::make_pair(node.key().first, std::move(node.mapped()));
  }
};

Scheduler& Scheduler::shared() {
  static Scheduler* instance = new Scheduler;
  return *instance;
}

Scheduler::Scheduler() : state_(std::make_shared<State>()) {}

Scheduler::Ticket Scheduler::schedule(TimePoint deadline, std::shared_ptr<Queue> queue, Work work) {
  MutexLock lock(state_->mutex);
  const Ticket ticket{deadline, state_->nextSequence++};
  state_->entries.emplace(State::Key{deadline, ticket.sequence}, State::Entry{std::move(queue), std::move(work)});
  if (!state_->watcherStarted) {
    state_->watcherStarted = true;
    std::thread([this] { watchRealClock(); }).detach();
  }
  if (!state_->watcherWakesAt || deadline < *state_->watcherWakesAt) state_->changed.notifyAll();
  return ticket;
}

void Scheduler::cancel(const Ticket& ticket) {
  // The watcher is not told: at worst it wakes once for nothing.
  std::map<State::Key, State::Entry>::node_type dropped;
  MutexLock lock(state_->mutex);
  dropped = state_->entries.extract(State::Key{ticket.deadline, ticket.sequence});
}

void Scheduler::watchRealClock() {
  UniqueMutexLock lock(state_->mutex);
  for (;;) {
    Clock& current = clock();
    if (state_->entries.empty() || current.isManual()) {
      state_->watcherWakesAt.reset();
      state_->changed.wait(state_->mutex);
      continue;
    }
    // A real clock's time points are steady_clock time points.
    TimePoint next = state_->entries.begin()->first.first;
    if (current.now() < next) {
      state_->watcherWakesAt = next;
      state_->changed.waitUntil(state_->mutex, next);
      continue;
    }
    std::vector<State::Entry> due;
    while (auto entry = state_->takeDue(current.now())) due.push_back(std::move(entry->second));
    lock.unlock();
    for (auto& entry : due) entry.queue->async(std::move(entry.work));
    due.clear();
    lock.lock();
  }
}

void Scheduler::advanceManualClock(ManualClock& manual, TimePoint target) {
  const bool onMain = isMainThread();
  MainQueue& main = MainQueue::shared();
  if (onMain) main.drain();
  for (;;) {
    std::optional<std::pair<TimePoint, State::Entry>> entry;
    {
      MutexLock lock(state_->mutex);
      entry = state_->takeDue(target);
    }
    if (!entry) break;
    if (entry->first > manual.now()) manual.set(entry->first);
    const bool toMain = entry->second.queue.get() == &main;
    entry->second.queue->async(std::move(entry->second.work));
    entry.reset();
    if (toMain && onMain) main.drain();
  }
  if (target > manual.now()) manual.set(target);
  if (onMain) main.drain();
}

void Scheduler::dropAll() {
  std::map<State::Key, State::Entry> dropped;
  {
    MutexLock lock(state_->mutex);
    dropped.swap(state_->entries);
    state_->changed.notifyAll();
  }
}

}  // namespace vessora::dispatch
