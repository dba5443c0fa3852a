#pragma once

#include <deque>
#include <thread>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch::detail {

// Worker threads behind every non-main queue. Work may block on other work
// of the pool (a `sync` onto another queue), so every pending item must have
// a worker of its own: the pool grows whenever pending work outnumbers the
// idle workers, up to a cap.
class ThreadPool {
 public:
  ThreadPool() = default;
  // Runs what is still pending, then joins the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Work work);

 private:
  static constexpr std::size_t kMaxThreads = 64;

  void workerLoop();

  Mutex mutex_;
  ConditionVariable ready_;
  std::deque<Work> pending_ VESSORA_GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ VESSORA_GUARDED_BY(mutex_);
  // Workers that will take the next pending item: parked, woken but not yet
  // running, or just started.
  std::size_t idle_ VESSORA_GUARDED_BY(mutex_) = 0;
  bool stopping_ VESSORA_GUARDED_BY(mutex_) = false;
};

// The process's pool, which every queue shares.
void submitToPool(Work work);

}  // namespace vessora::dispatch::detail
