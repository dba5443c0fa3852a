#include "platform/dispatch/thread_pool.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>

// A sanitizer brings an allocator of its own: the C library's, which a trim
// would wake, is not the one the program allocates from. AddressSanitizer
// also checks for leaks as the program exits.
#if defined(__SANITIZE_ADDRESS__)
#define VESSORA_OWN_ALLOCATOR 1
#define VESSORA_LEAK_CHECKED 1
#elif defined(__SANITIZE_THREAD__)
#define VESSORA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESSORA_OWN_ALLOCATOR 1
#define VESSORA_LEAK_CHECKED 1
#elif __has_feature(thread_sanitizer)
#define VESSORA_OWN_ALLOCATOR 1
#endif
#endif

namespace vessora::dispatch::detail {

ThreadPool::~ThreadPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    for (Parked* parked : parked_) parked->wake.notifyOne();
  }
  for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::submit(Work work) {
  MutexLock lock(mutex_);
  pending_.push_back(std::move(work));
  // A woken worker counts until it has taken an item: only pending work
  // beyond the woken workers needs one more, and only work beyond every
  // idle worker has nobody to run it.
  if (pending_.size() <= woken_) return;
  if (!parked_.empty()) {
    Parked* last = parked_.back();
    parked_.pop_back();
    last->woken = true;
    ++woken_;
    // Under the lock: the parked worker's condition lives on its stack.
    last->wake.notifyOne();
  } else if (threads_.size() < kMaxThreads) {
    ++woken_;  // the new worker is spoken for from birth
    threads_.emplace_back([this] { workerLoop(); });
  }
}

void ThreadPool::retire() {
  const auto self = std::find_if(threads_.begin(), threads_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
  self->detach();
  threads_.erase(self);
}

void ThreadPool::workerLoop() {
  UniqueMutexLock lock(mutex_);
  --woken_;
  Parked parked;
  for (;;) {
    if (pending_.empty() && !stopping_) {
      parked.woken = false;
      parked_.push_back(&parked);
      parked.wake.waitFor(mutex_, idleLimit_, [&]() VESSORA_REQUIRES(mutex_) { return parked.woken || stopping_; });
      if (parked.woken) {
        --woken_;
      } else {
        parked_.erase(std::find(parked_.begin(), parked_.end(), &parked));
        if (pending_.empty() && !stopping_) {
          // Idle the whole while: nothing is pending, so no item loses the
          // worker it was counted on.
          retire();
          lock.unlock();
          // A worker ends when a burst of work is over: what the burst freed
          // goes back to the system rather than staying resident, free, in
          // the heap and the arenas until the next.
#if !defined(VESSORA_OWN_ALLOCATOR)
          ::malloc_trim(0);
#endif
          return;
        }
      }
    }
    if (pending_.empty()) {
      if (stopping_) return;
      continue;  // woken for an item another worker took first
    }
    Work work = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // release what the work captured before waiting again
    lock.lock();
  }
}

namespace {

ThreadPool* makeProcessPool() {
#if defined(VESSORA_LEAK_CHECKED)
  // Under the leak check the process's workers stay to the end. One that
  // ended while the program exits, after a library's exit handler had let go
  // of its per-thread key (OpenSSL's does), would leave what the library
  // kept for that thread unreachable for the check, which then reports it.
  return new ThreadPool(std::chrono::hours(24 * 365));
#else
  return new ThreadPool;
#endif
}

// Never destroyed: its workers may still be parked on it at exit.
ThreadPool* processPool = nullptr;

}  // namespace

void submitToPool(Work work) {
  static const bool made = [] {
    processPool = makeProcessPool();
    // A child forked without an exec holds only the forking thread: the
    // parent's workers, and the records of those parked on the pool, which
    // work would otherwise be handed to, are not in it.
    ::pthread_atfork(nullptr, nullptr, [] { processPool = makeProcessPool(); });
    return true;
  }();
  (void)made;
  processPool->submit(std::move(work));
}

}  // namespace vessora::dispatch::detail
