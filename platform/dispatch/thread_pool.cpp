#include "platform/dispatch/thread_pool.h"

namespace vessora::dispatch::detail {

ThreadPool::~ThreadPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  ready_.notifyAll();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::submit(Work work) {
  {
    MutexLock lock(mutex_);
    pending_.push_back(std::move(work));
    // An idle worker stays idle until it has taken an item, so one woken for
    // the previous submission may still count here: only pending work beyond
    // the idle workers is sure to have nobody to run it.
    if (pending_.size() > idle_ && threads_.size() < kMaxThreads) {
      ++idle_;  // the new worker is spoken for from birth
      threads_.emplace_back([this] { workerLoop(); });
      return;
    }
  }
  // Woken after the lock is let go: a worker woken under it would only wake
  // to wait for the lock.
  ready_.notifyOne();
}

void ThreadPool::workerLoop() {
  UniqueMutexLock lock(mutex_);
  for (;;) {
    ready_.wait(mutex_, [this]() VESSORA_REQUIRES(mutex_) { return !pending_.empty() || stopping_; });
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
