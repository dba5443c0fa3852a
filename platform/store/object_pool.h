#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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
// Memory is given back on whichever thread lets go of it, as a save's values
// are, on the root context's queue: to the pool that costs the same as on
// the thread that took it. Safe from any thread.
class ObjectPool {
 public:
  // Never destroyed: objects may be let go of during exit.
  static ObjectPool& shared();

  void* allocate(std::size_t bytes, std::size_t alignment);
  void deallocate(void* pointer, std::size_t bytes, std::size_t alignment);

 private:
  // Blocks up to this size, an object with its values or a small list, are
  // kept in a list of free blocks of their size: taken and given back with
  // a pointer's change, where the pool resource searched its size's pools
  // and chunks for a free bit, and looked up the chunk again when one came
  // back, twice per record.
  static constexpr std::size_t kSmallBytes = 512;
  static constexpr std::size_t kSmallStep = 16;
  // Small blocks are carved from slabs of this size, never given back.
  static constexpr std::size_t kSlabBytes = 64 * 1024;
  struct FreeBlock {
    FreeBlock* next;
  };

  ObjectPool();
  static bool isSmall(std::size_t bytes, std::size_t alignment) {
    return bytes <= kSmallBytes && alignment <= kSmallStep;
  }
  void* allocateSmall(std::size_t bytes) VESSORA_REQUIRES(lock_);

  SpinLock lock_;
  std::pmr::unsynchronized_pool_resource pool_ VESSORA_GUARDED_BY(lock_);
  // By size in steps of kSmallStep, from the step of 1 up.
  std::array<FreeBlock*, kSmallBytes / kSmallStep> free_ VESSORA_GUARDED_BY(lock_){};
  // What is left of the slab small blocks are carved from.
  char* slab_ VESSORA_GUARDED_BY(lock_) = nullptr;
  std::size_t slabLeft_ VESSORA_GUARDED_BY(lock_) = 0;
};

// Allocates from the shared pool, for the store's lists and tables.
template <typename T>
struct PoolAllocator {
  using value_type = T;

  PoolAllocator() = default;
  template <typename U>
  PoolAllocator(const PoolAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(ObjectPool::shared().allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* pointer, std::size_t count) {
    ObjectPool::shared().deallocate(pointer, count * sizeof(T), alignof(T));
  }

  template <typename U>
  friend bool operator==(const PoolAllocator&, const PoolAllocator<U>&) {
    return true;
  }
};

// A block of the pool that one or two holders share, going back to the pool
// when the last lets go: a new record's object and its first values are made
// in one block, and either may outlive the other.
class PoolBlock {
 public:
  // Room after the header for `bytes`, held `holders` times.
  static PoolBlock* make(std::size_t bytes, std::uint32_t holders);
  static PoolBlock* of(void* payload) { return reinterpret_cast<PoolBlock*>(static_cast<char*>(payload) - kHeader); }

  void* payload() { return reinterpret_cast<char*>(this) + kHeader; }
  void release();

  static constexpr std::size_t kAlignment = 16;
  static constexpr std::size_t kHeader = 16;

 private:
  PoolBlock(std::uint32_t holders, std::size_t bytes) : holders_(holders), bytes_(bytes) {}

  std::atomic<std::uint32_t> holders_;
  std::size_t bytes_;
};

// Where an object's first values go: asked for before the object is made,
// told where its block has room for them once it is.
struct ValueRoom {
  std::size_t count = 0;
  void* memory = nullptr;
  PoolBlock* block = nullptr;
};

// A pool block of its own for an object of `bytes`, with room after it for
// the values `room` asks for, if any; returns where the object goes.
void* allocateObject(std::size_t bytes, ValueRoom* room);

// Allocates an object in a pool block of its own, with room after it for
// the values `room` asks for, for `std::allocate_shared`.
template <typename T>
struct ObjectAllocator {
  using value_type = T;

  explicit ObjectAllocator(ValueRoom* room = nullptr) : room_(room) {}
  template <typename U>
  ObjectAllocator(const ObjectAllocator<U>& other) : room_(other.room_) {}

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= PoolBlock::kAlignment);
    return static_cast<T*>(allocateObject(count * sizeof(T), room_));
  }
  void deallocate(T* pointer, std::size_t) { PoolBlock::of(pointer)->release(); }

  template <typename U>
  friend bool operator==(const ObjectAllocator&, const ObjectAllocator<U>&) {
    return true;
  }

  // Asked of, and told by, the one allocation `std::allocate_shared` makes.
  ValueRoom* room_;
};

}  // namespace vessora::store
