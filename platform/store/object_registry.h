#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/store/object.h"
#include "platform/store/object_pool.h"

namespace vessora::store {

// The objects a context has handed out, by ID, held weakly so that an object
// nobody keeps goes away. A large insert registers every record it makes, so
// the table is open-addressed in one array: registering costs
// no allocation of its own, and entries whose object has gone are dropped
// whenever the array is rebuilt. Records are made in key order and saves
// visit them in that order, so a run of consecutive keys lands in one run of
// slots: a save walks the table instead of jumping about it. The context's
// lock guards it.
class ObjectRegistry {
 public:
  // The live object registered under `id`, or null.
  std::shared_ptr<Object> find(const ObjectID& id) const;
  // Registers `object` under its ID in place of whatever was there.
  void insert(const std::shared_ptr<Object>& object);
  void erase(const ObjectID& id);
  // Drops the entry of `id` when its object is gone, so its memory goes back
  // now rather than at the next rebuild.
  void eraseIfGone(const ObjectID& id);
  // Makes room for `count` more entries at once, so registering a whole save
  // rebuilds the table once rather than at every doubling.
  void reserve(std::size_t count);
  // Gives back the room of a table that is mostly empty, as one is after a
  // large save whose objects nobody kept: the next save's memory.
  void shrink();

 private:
  static constexpr int kEmpty = -1;
  static constexpr int kErased = -2;
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  struct Slot {
    // An entity of kEmpty or kErased marks a free slot.
    ObjectID id{kEmpty, 0};
    std::weak_ptr<Object> object;
  };

  std::size_t home(const ObjectID& id) const;
  std::size_t indexOf(const ObjectID& id) const;
  void eraseAt(std::size_t index);
  void rebuild(std::size_t extra = 0);

  // From the pool: a large save's table is larger than what the allocator
  // keeps between calls, and would be faulted in afresh at every save.
  using Slots = std::vector<Slot, PoolAllocator<Slot>>;
  Slots slots_;
  // Turns a hashed run number into the run's first slot.
  int shift_ = 64;
  // Slots not empty, erased ones included; probing relies on some staying empty.
  std::size_t used_ = 0;
  // Slots holding an entry, whether or not its object is still alive.
  std::size_t entries_ = 0;
};

}  // namespace vessora::store
