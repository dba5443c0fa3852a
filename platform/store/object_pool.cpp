#include "platform/store/object_pool.h"

#include <new>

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
  return pool_.allocate(bytes, alignment);
#endif
}

void ObjectPool::deallocate(void* pointer, std::size_t bytes, std::size_t alignment) {
#ifdef VESSORA_OBJECTS_UNPOOLED
  static_cast<void>(bytes);
  ::operator delete(pointer, std::align_val_t(alignment));
#else
  MutexLock lock(lock_);
  pool_.deallocate(pointer, bytes, alignment);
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
