#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Which mutex guards which state, said so the compiler can check it: clang
// with -Wthread-safety refuses code that touches a guarded member without
// holding its mutex. Other compilers see nothing.
#if defined(__clang__)
#define VESSORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VESSORA_THREAD_ANNOTATION(x)
#endif

#define VESSORA_CAPABILITY(name) VESSORA_THREAD_ANNOTATION(capability(name))
#define VESSORA_SCOPED_CAPABILITY VESSORA_THREAD_ANNOTATION(scoped_lockable)
#define VESSORA_GUARDED_BY(mutex) VESSORA_THREAD_ANNOTATION(guarded_by(mutex))
#define VESSORA_PT_GUARDED_BY(mutex) VESSORA_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define VESSORA_REQUIRES(...) VESSORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VESSORA_EXCLUDES(...) VESSORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VESSORA_ACQUIRE(...) VESSORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VESSORA_RELEASE(...) VESSORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VESSORA_RETURN_CAPABILITY(x) VESSORA_THREAD_ANNOTATION(lock_returned(x))
// Only where the analysis cannot follow the locking, with a comment why.
#define VESSORA_NO_THREAD_SAFETY_ANALYSIS VESSORA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vessora {

class ConditionVariable;

// std::mutex as a capability the analysis knows.
class VESSORA_CAPABILITY("mutex") Mutex {
 public:
  void lock() VESSORA_ACQUIRE() { mutex_.lock(); }
  void unlock() VESSORA_RELEASE() { mutex_.unlock(); }

 private:
  friend class ConditionVariable;
  std::mutex mutex_;
};

// std::recursive_mutex as a capability. The analysis still refuses taking it
// twice in one function; a nested take through a call is what it is for.
class VESSORA_CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() VESSORA_ACQUIRE() { mutex_.lock(); }
  void unlock() VESSORA_RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a Mutex (or RecursiveMutex) for its scope, as std::lock_guard does.
template <class Lockable>
class VESSORA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Lockable& mutex) VESSORA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() VESSORA_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Lockable& mutex_;
};

// Holds a Mutex for its scope but may let it go and take it again inside,
// as std::unique_lock does: for code that calls out without the lock.
class VESSORA_SCOPED_CAPABILITY UniqueMutexLock {
 public:
  explicit UniqueMutexLock(Mutex& mutex) VESSORA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~UniqueMutexLock() VESSORA_RELEASE() {
    if (owns_) mutex_.unlock();
  }
  UniqueMutexLock(const UniqueMutexLock&) = delete;
  UniqueMutexLock& operator=(const UniqueMutexLock&) = delete;

  void lock() VESSORA_ACQUIRE() {
    mutex_.lock();
    owns_ = true;
  }
  void unlock() VESSORA_RELEASE() {
    mutex_.unlock();
    owns_ = false;
  }

 private:
  Mutex& mutex_;
  bool owns_ = true;
};

// std::condition_variable over a Mutex the caller holds. A predicate runs
// with the mutex held, but the analysis checks a lambda as a function of its
// own: declare it `[&]() VESSORA_REQUIRES(mutex_) { ... }` so its body is
// checked against that lock.
class ConditionVariable {
 public:
  void notifyOne() noexcept { condition_.notify_one(); }
  void notifyAll() noexcept { condition_.notify_all(); }

  void wait(Mutex& mutex) VESSORA_REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }

  // The analysis cannot see the predicate called with the lock held (see above).
  template <class Predicate>
  void wait(Mutex& mutex, Predicate ready) VESSORA_REQUIRES(mutex) VESSORA_NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock, std::move(ready));
    lock.release();
  }

  template <class Clock, class Duration>
  std::cv_status waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      VESSORA_REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    const auto status = condition_.wait_until(lock, deadline);
    lock.release();
    return status;
  }

  template <class Clock, class Duration, class Predicate>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline, Predicate ready)
      VESSORA_REQUIRES(mutex) VESSORA_NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    const bool result = condition_.wait_until(lock, deadline, std::move(ready));
    lock.release();
    return result;
  }

  template <class Rep, class Period>
  std::cv_status waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout)
      VESSORA_REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    const auto status = condition_.wait_for(lock, timeout);
    lock.release();
    return status;
  }

  template <class Rep, class Period, class Predicate>
  bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout, Predicate ready)
      VESSORA_REQUIRES(mutex) VESSORA_NO_THREAD_SAFETY_ANALYSIS {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    const bool result = condition_.wait_for(lock, timeout, std::move(ready));
    lock.release();
    return result;
  }

 private:
  std::condition_variable condition_;
};

}  // namespace vessora
