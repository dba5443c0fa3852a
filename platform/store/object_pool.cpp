#include "platform/store/object_pool.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/store/value_list.h"

// Under AddressSanitizer each object gets memory of its own, so that a use
// after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define VESSORA_OBJECTS_UNPOOLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESSORA_OBJECTS_UNPOOLED 1
#endif
#endif

namespace vessora::store {
namespace {

constexpr std::size_t roundUp(std::size_t bytes, std::size_t alignment) {
  return (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

// Pools reach up to blocks of a few megabytes, the lists and tables of a
// save of some ten thousand records; only larger blocks go straight back.
ObjectPool::ObjectPool() : pool_(std::pmr::pool_options{0, std::size_t{4} << 20}) {}

ObjectPool& ObjectPool::shared() {
  static auto* pool = new ObjectPool;
  return *pool;
}

void* ObjectPool::allocate(std::size_t bytes, std::size_t alignment) {
#ifdef VESSORA_OBJECTS_UNPOOLED
  return ::operator new(bytes, std::align_val_t(alignment));
#else
  MutexLock lock(lock_);
  if (isSmall(bytes, alignment)) return allocateSmall(bytes);
  return pool_.allocate(bytes, alignment);
#endif
}

void* ObjectPool::allocateSmall(std::size_t bytes) {
  const std::size_t size = roundUp(std::max<std::size_t>(bytes, 1), kSmallStep);
  FreeBlock*& head = free_[size / kSmallStep - 1];
  if (head != nullptr) return std::exchange(head, head->next);
  if (slabLeft_ < size) {
    // The slab's rest, too small for this block, is left unused.
    slab_ = static_cast<char*>(pool_.allocate(kSlabBytes, kSmallStep));
    slabLeft_ = kSlabBytes;
  }
  void* block = slab_;
  slab_ += size;
  slabLeft_ -= size;
  return block;
}

void ObjectPool::deallocate(void* pointer, std::size_t bytes, std::size_t alignment) {
#ifdef VESSORA_OBJECTS_UNPOOLED
  static_cast<void>(bytes);
  ::operator delete(pointer, std::align_val_t(alignment));
#else
  MutexLock lock(lock_);
  if (!isSmall(bytes, alignment)) {
    pool_.deallocate(pointer, bytes, alignment);
    return;
  }
  const std::size_t size = roundUp(std::max<std::size_t>(bytes, 1), kSmallStep);
  FreeBlock*& head = free_[size / kSmallStep - 1];
  head = new (pointer) FreeBlock{head};
#endif
}

PoolBlock* PoolBlock::make(std::size_t bytes, std::uint32_t holders) {
  static_assert(sizeof(PoolBlock) <= kHeader);
  const std::size_t total = kHeader + bytes;
  return new (ObjectPool::shared().allocate(total, kAlignment)) PoolBlock(holders, total);
}

void PoolBlock::release() {
  if (holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const std::size_t bytes = bytes_;
  this->~PoolBlock();
  ObjectPool::shared().deallocate(this, bytes, kAlignment);
}

void* allocateObject(std::size_t bytes, ValueRoom* room) {
  const std::size_t objectBytes = roundUp(bytes, PoolBlock::kAlignment);
  const bool withValues = room != nullptr && room->count > 0 && room->memory == nullptr;
  const std::size_t valueBytes = withValues ? ValueList::bytesFor(room->count) : 0;
  PoolBlock* block = PoolBlock::make(objectBytes + valueBytes, withValues ? 2 : 1);
  if (withValues) {
    room->memory = static_cast<char*>(block->payload()) + objectBytes;
    room->block = block;
  }
  return block->payload();
}

}  // namespace vessora::store
