#pragma once

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch::detail {

// Worker threads behind every non-main queue. Work may block on other work
// of the pool (a `sync` onto another queue), so every pending item must have
// a worker of its own: the pool grows whenever pending work outnumbers the
// idle workers, up to a cap. A worker left idle for `idleLimit` ends, and its
// stack and its cache of freed memory go with it: the burst of a start or a
// sign-in needs a dozen workers, a program at rest one or two.
class ThreadPool {
 public:
  explicit ThreadPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(5)) : idleLimit_(idleLimit) {}
  // Runs what is still pending, then joins the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Work work);

 private:
  static constexpr std::size_t kMaxThreads = 64;

  // A worker waiting for work, on a condition of its own: the one that
  // parked last is woken first, so a trickle of work keeps one worker busy
  // and lets the others idle out rather than waking each in turn.
  struct Parked {
    ConditionVariable wake;
    bool woken = false;
  };

  void workerLoop();
  // Ends the calling worker, with the lock held.
  void retire() VESSORA_REQUIRES(mutex_);

  const std::chrono::milliseconds idleLimit_;
  Mutex mutex_;
  std::deque<Work> pending_ VESSORA_GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ VESSORA_GUARDED_BY(mutex_);
  std::vector<Parked*> parked_ VESSORA_GUARDED_BY(mutex_);
  // Workers that will take the next pending item without being woken:
  // woken but not yet running, or just started.
  std::size_t woken_ VESSORA_GUARDED_BY(mutex_) = 0;
  bool stopping_ VESSORA_GUARDED_BY(mutex_) = false;
};

// The process's pool, which every queue shares.
void submitToPool(Work work);

}  // namespace vessora::dispatch::detail
