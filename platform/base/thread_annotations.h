#pragma once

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

namespace vessora {

// std::mutex as a capability the analysis knows.
class VESSORA_CAPABILITY("mutex") Mutex {
 public:
  void lock() VESSORA_ACQUIRE() { mutex_.lock(); }
  void unlock() VESSORA_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope, as std::lock_guard does.
class VESSORA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VESSORA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() VESSORA_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace vessora
