#include "platform/dispatch/thread_pool.h"

namespace vessora::dispatch::detail {

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::submit(Work work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
  // An idle worker stays idle until it has taken an item, so one woken for
  // the previous submission may still count here: only pending work beyond
  // the idle workers is sure to have nobody to run it.
  if (pending_.size() > idle_ && threads_.size() < kMaxThreads) {
    ++idle_;  // the new worker is spoken for from birth
    threads_.emplace_back([this] { workerLoop(); });
  } else {
    ready_.notify_one();
  }
}

void ThreadPool::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return !pending_.empty() || stopping_; });
    --idle_;
    if (pending_.empty()) return;
    Work work = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // release what the work captured before waiting again
    lock.lock();
    ++idle_;
  }
}

void submitToPool(Work work) {
  // Never destroyed: its workers may still be parked on it at exit.
  static ThreadPool* pool = new ThreadPool;
  pool->submit(std::move(work));
}

}  // namespace vessora::dispatch::detail
