#include "platform/store/attribute_key.h"

namespace vessora::store {

int AttributeKey::resolve(const Entity& entity) const {
  const int index = entity.attributeIndex(name_);
  // An entity without a serial may still change, so its answer is not kept.
  if (entity.serial != 0) {
    resolved_.store(std::uint64_t{entity.serial} << 32 | static_cast<std::uint32_t>(index + 1),
                    std::memory_order_relaxed);
  }
  return index;
}

}  // namespace vessora::store
