/*
 * Builds and destroys reference-counted lists whose values lie directly behind their header in a
 * pool block. Building constructs the header, then the values in the raw memory after it, then the
 * presence bits; the Ref handed out takes over the initial count of 1.
 */
#include "platform/store/value_list.h"

#include <new>

namespace vessora::store {

ValueList::Ref ValueList::make(std::span<const Value> values) {
  PoolBlock* block = PoolBlock::make(bytesFor(values.size()), 1);
  return makeIn(block->payload(), block, values);
}

ValueList::Ref ValueList::make(std::vector<Value>&& values) {
  PoolBlock* block = PoolBlock::make(bytesFor(values.size()), 1);
  auto* list = new (block->payload()) ValueList(block, static_cast<std::uint32_t>(values.size()));
  std::uninitialized_move(values.begin(), values.end(), list->data());
  // The move filled the slots without setting presence bits, which has() reads for the first 64
  // indexes.
  for (std::size_t i = 0; i < values.size(); ++i) list->notePresence(i);
  return Ref(list);
}

ValueList::Ref ValueList::makeIn(void* memory, PoolBlock* block, std::span<const Value> values) {
  auto* list = new (memory) ValueList(block, static_cast<std::uint32_t>(values.size()));
  // A new record's defaults are mostly absent, which a copy would find out
  // by a look at every alternative.
  Value* to = list->data();
  std::uint64_t present = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].index() == 0) {
      new (to + i) Value();
    } else {
      new (to + i) Value(values[i]);
      // Values present at 0 and 2 give binary 101. From index 64 on there is no bit, and the shift
      // would be undefined.
      if (i < kPresenceBits) present |= std::uint64_t{1} << i;
    }
  }
  list->present_ = present;
  return Ref(list);
}

void ValueList::release() {
  // fetch_sub returns the count before the decrement, so 1 means the last holder let go.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Copied out first, because the destructor ends the life of the header that holds it.
  PoolBlock* block = block_;
  std::destroy_n(data(), size_);
  this->~ValueList();
  block->release();
}

}  // namespace vessora::store
