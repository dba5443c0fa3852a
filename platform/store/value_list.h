#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/store/object_pool.h"
#include "platform/store/value.h"

namespace vessora::store {

// The attribute values of one record, in the entity's attribute order, in
// one block of the object pool. A save hands an object's values on to the
// parent and to the store file by sharing the list, not by copying it; a
// list is written only while one holder has it.
class ValueList {
 public:
  // Holds a list; the last holder to let go destroys it.
  class Ref {
   public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref& other) : list_(other.list_) {
      if (list_ != nullptr) list_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    Ref(Ref&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
      std::swap(list_, other.list_);
      return *this;
    }
    ~Ref() {
      if (list_ != nullptr) list_->release();
    }

    void reset() { *this = Ref(); }
    const ValueList* get() const { return list_; }
    const ValueList& operator*() const { return *list_; }
    const ValueList* operator->() const { return list_; }
    explicit operator bool() const { return list_ != nullptr; }
    // True when this is the list's one holder, who alone may write it: a
    // holder that let go meanwhile did so after its last read.
    bool unique() const { return list_->refs_.load(std::memory_order_acquire) == 1; }
    // Write the value at `index`; only for the one holder (see `unique`).
    void assign(std::size_t index, Value&& value) const {
      list_->data()[index] = std::move(value);
      list_->notePresence(index);
    }
    template <typename T, typename U>
    void emplace(std::size_t index, U&& value) const {
      Value& slot = list_->data()[index];
      // An absent value holds nothing to destroy: a new record's values are
      // mostly written over absent ones, and the variant would look at its
      // every alternative to find that out.
      if (slot.index() == 0) {
        std::construct_at(&slot, std::in_place_type<T>, std::forward<U>(value));
      } else {
        slot.template emplace<T>(std::forward<U>(value));
      }
      list_->notePresence(index);
    }

   private:
    friend class ValueList;
    explicit Ref(ValueList* list) : list_(list) {}
    ValueList* list_ = nullptr;
  };

  // Bytes a list of `count` values takes, header included.
  static std::size_t bytesFor(std::size_t count) { return sizeof(ValueList) + count * sizeof(Value); }

  // A list in a block of its own.
  static Ref make(std::span<const Value> values);
  static Ref make(std::vector<Value>&& values);
  // A list copied from `values` into `memory`, bytesFor(size) bytes of the
  // pool block `block`, which the list holds once.
  static Ref makeIn(void* memory, PoolBlock* block, std::span<const Value> values);

  std::size_t size() const { return size_; }
  // Whether the value at `index` is there, not absent. Read from the list's
  // first line alone: a save asks it of every required value of every
  // record it checks, and the values themselves lie on three more lines
  // that nothing else the save does with the record reads.
  bool has(std::size_t index) const {
    return index < kPresenceBits ? (present_ >> index & 1) != 0 : data()[index].index() != 0;
  }
  const Value& operator[](std::size_t index) const { return data()[index]; }
  const Value* begin() const { return data(); }
  const Value* end() const { return data() + size_; }
  std::span<const Value> span() const { return {data(), size_}; }
  std::vector<Value> toVector() const { return {begin(), end()}; }

  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

 private:
  static constexpr std::size_t kPresenceBits = 64;

  ValueList(PoolBlock* block, std::uint32_t size) : size_(size), block_(block) {}
  ~ValueList() = default;
  Value* data() { return reinterpret_cast<Value*>(this + 1); }
  const Value* data() const { return reinterpret_cast<const Value*>(this + 1); }
  void notePresence(std::size_t index) {
    if (index >= kPresenceBits) return;
    const std::uint64_t bit = std::uint64_t{1} << index;
    present_ = data()[index].index() != 0 ? present_ | bit : present_ & ~bit;
  }
  void release();

  std::atomic<std::uint32_t> refs_{1};
  std::uint32_t size_;
  PoolBlock* block_;
  // Bit i set while the value at i is there, for the first kPresenceBits.
  std::uint64_t present_ = 0;
};

static_assert(sizeof(ValueList) % alignof(Value) == 0, "values follow the header directly");

}  // namespace vessora::store
