#include "platform/store/object_pool.h"

#include <new>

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

}  // namespace vessora::store
