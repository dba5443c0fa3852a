#pragma once

#include <cstddef>
#include <memory_resource>

#include "platform/base/thread_annotations.h"
#include "platform/store/spin_lock.h"

namespace vessora::store {

// The memory of the store's objects. A large insert makes an object per
// record and lets go of them once its save is through; given back
// to the allocator, that memory would go back to the system as soon as the
// top of the thread's arena is free, and be faulted in again page by page at
// the next save. The pool keeps it for the next save instead, whichever
// coordinator makes it. The same holds for a large save's lists and tables.
// Safe from any thread.
class ObjectPool {
 public:
  // Never destroyed: objects may be let go of during exit.
  static ObjectPool& shared();

  void* allocate(std::size_t bytes, std::size_t alignment);
  void deallocate(void* pointer, std::size_t bytes, std::size_t alignment);

 private:
  ObjectPool();

  SpinLock lock_;
  std::pmr::unsynchronized_pool_resource pool_ VESSORA_GUARDED_BY(lock_);
};

// Allocates from the shared pool, for `std::allocate_shared`.
template <typename T>
struct ObjectAllocator {
  using value_type = T;

  ObjectAllocator() = default;
  template <typename U>
  ObjectAllocator(const ObjectAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(ObjectPool::shared().allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* pointer, std::size_t count) {
    ObjectPool::shared().deallocate(pointer, count * sizeof(T), alignof(T));
  }

  template <typename U>
  friend bool operator==(const ObjectAllocator&, const ObjectAllocator<U>&) {
    return true;
  }
};

}  // namespace vessora::store
