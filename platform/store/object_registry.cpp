#include "platform/store/object_registry.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vessora::store {
namespace {

constexpr std::size_t kMinimumSlots = 64;
// Keys that share all but their low bits share a run of slots.
constexpr int kRunBits = 4;
constexpr std::uint64_t kRunMask = (1u << kRunBits) - 1;

}  // namespace

std::size_t ObjectRegistry::home(const ObjectID& id) const {
  // Fibonacci hashing spreads the runs evenly over the table, so keys with a
  // common stride do not pile up; within a run, keys keep their order.
  const auto key = static_cast<std::uint64_t>(id.key);
  const auto run = ((key >> kRunBits) ^ (static_cast<std::uint64_t>(id.entity) << 48)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>((run >> shift_) << kRunBits | (key & kRunMask));
}

std::size_t ObjectRegistry::indexOf(const ObjectID& id) const {
  if (slots_.empty()) return kNotFound;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    if (slots_[i].id == id) return i;
    if (slots_[i].id.entity == kEmpty) return kNotFound;
  }
}

std::shared_ptr<Object> ObjectRegistry::find(const ObjectID& id) const {
  const std::size_t index = indexOf(id);
  return index == kNotFound ? nullptr : slots_[index].object.lock();
}

void ObjectRegistry::insert(const std::shared_ptr<Object>& object) {
  if ((used_ + 1) * 4 > slots_.size() * 3) rebuild();
  const ObjectID& id = object->objectID();
  const std::size_t mask = slots_.size() - 1;
  Slot* target = nullptr;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.id == id) {
      target = &slot;
      break;
    }
    if (slot.id.entity == kErased && target == nullptr) target = &slot;
    if (slot.id.entity == kEmpty) {
      if (target == nullptr) {
        target = &slot;
        ++used_;
      }
      break;
    }
  }
  if (target->id != id) ++entries_;
  target->id = id;
  target->object = object;
}

void ObjectRegistry::erase(const ObjectID& id) {
  const std::size_t index = indexOf(id);
  if (index != kNotFound) eraseAt(index);
}

void ObjectRegistry::eraseIfGone(const ObjectID& id) {
  const std::size_t index = indexOf(id);
  if (index != kNotFound && slots_[index].object.expired()) eraseAt(index);
}

void ObjectRegistry::eraseAt(std::size_t index) {
  slots_[index].id.entity = kErased;
  slots_[index].object.reset();
  --entries_;
}

void ObjectRegistry::reserve(std::size_t count) {
  if ((used_ + count) * 4 > slots_.size() * 3) rebuild(count);
}

void ObjectRegistry::shrink() {
  if (slots_.size() > kMinimumSlots && entries_ * 8 < slots_.size()) rebuild();
}

void ObjectRegistry::rebuild(std::size_t extra) {
  Slots old = std::move(slots_);
  auto gone = [](const Slot& slot) { return slot.id.entity < 0 || slot.object.expired(); };
  old.erase(std::remove_if(old.begin(), old.end(), gone), old.end());

  // Room for twice the live entries, and at least for those to come without
  // passing the load at which insert rebuilds.
  const std::size_t size =
      std::max({kMinimumSlots, std::bit_ceil(old.size() * 2), std::bit_ceil((old.size() + extra) * 4 / 3 + 1)});
  slots_ = Slots(size);
  shift_ = 64 - (std::countr_zero(size) - kRunBits);
  used_ = old.size();
  entries_ = old.size();
  for (Slot& slot : old) {
    std::size_t i = home(slot.id);
    while (slots_[i].id.entity != kEmpty) i = (i + 1) & (size - 1);
    slots_[i] = std::move(slot);
  }
}

}  // namespace vessora::store
