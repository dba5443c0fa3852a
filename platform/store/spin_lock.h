#pragma once

#include <atomic>
#include <thread>

#include "platform/base/thread_annotations.h"

namespace vessora::store {

// A lock for sections of a few instructions that is taken far more often
// than anyone waits for it: the store takes one for every value written and
// every object made or let go. Letting go is a plain store, where a mutex's
// unlock is a call and a locked instruction of its own. A waiter gives its
// core away after a short spin, so a holder that was preempted gets it back.
class VESSORA_CAPABILITY("mutex") SpinLock {
 public:
  void lock() VESSORA_ACQUIRE() {
    int spins = 0;
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins > kSpins) std::this_thread::yield();
      }
    }
  }
  void unlock() VESSORA_RELEASE() { locked_.store(false, std::memory_order_release); }

 private:
  static constexpr int kSpins = 100;
  std::atomic<bool> locked_{false};
};

}  // namespace vessora::store
