#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/store/model.h"

namespace vessora::store {

// The name of an attribute that an entity class reads and writes, resolved
// to the attribute's place in the entity once rather than at every access:
// a large save writes five values a record, and finding each by name was
// over a third of the cost of making the records. The place is kept for the
// entity last seen, told apart by its serial, so a class used with another
// model, or with the same model under another coordinator, finds it again.
// Declared once per class and attribute, with static storage; safe from any
// thread.
class AttributeKey {
 public:
  constexpr explicit AttributeKey(std::string_view name) : name_(name) {}
  AttributeKey(const AttributeKey&) = delete;
  AttributeKey& operator=(const AttributeKey&) = delete;

  std::string_view name() const { return name_; }

  // The index of the attribute in `entity`, or -1 when it has none of this name.
  int indexIn(const Entity& entity) const {
    const std::uint64_t resolved = resolved_.load(std::memory_order_relaxed);
    if (entity.serial != 0 && resolved >> 32 == entity.serial) return static_cast<int>(resolved & 0xffffffff) - 1;
    return resolve(entity);
  }

 private:
  int resolve(const Entity& entity) const;

  std::string_view name_;
  // The entity's serial above the index plus one; 0 before the first look-up.
  mutable std::atomic<std::uint64_t> resolved_{0};
};

}  // namespace vessora::store
