#include "platform/dispatch/thread_pool.h"

#include <malloc.h>

#include <algorithm>

// A sanitizer brings an allocator of its own: the C library's, which a trim
// would wake, is not the one the program allocates from.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESSORA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESSORA_OWN_ALLOCATOR 1
#endif
#endif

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
    const bool woken =
        ready_.waitFor(mutex_, idleLimit_, [this]() VESSORA_REQUIRES(mutex_) { return !pending_.empty() || stopping_; });
    --idle_;
    if (!woken) {
      // Nothing is pending, so no item loses the worker it was counted on;
      // work from now on sees one idle worker fewer and starts another.
      const auto self = std::find_if(threads_.begin(), threads_.end(),
                                     [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
      self->detach();
      threads_.erase(self);
      lock.unlock();
      // A worker ends when a burst of work is over: what the burst freed
      // goes back to the system rather than staying resident, free, in the
      // heap and the arenas until the next.
#if !defined(VESSORA_OWN_ALLOCATOR)
      ::malloc_trim(0);
#endif
      return;
    }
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
