#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/object_pool.h"
#include "platform/store/value.h"

namespace vessora::store {

class Object;

struct Attribute {
  std::string name;
  AttributeType type;
  bool optional = true;
  // Given to every new object; a required attribute with a default can be
  // added to an existing store, one without cannot.
  Value defaultValue;
};

struct Entity {
  std::string name;
  std::vector<Attribute> attributes;
  // Makes an instance of the class bound to the entity with
  // `std::allocate_shared` and the allocator given (rebound to the class); a
  // plain Object when unset.
  std::function<std::shared_ptr<Object>(const ObjectAllocator<Object>&)> makeObject;
  // Given by the coordinator that takes the model, after which the entity no
  // longer changes: no two entities share one. 0 for an entity no
  // coordinator took.
  std::uint32_t serial = 0;

  // Index of the attribute named `key`, or -1.
  int attributeIndex(std::string_view key) const;
};

struct Model {
  std::string name;
  std::vector<Entity> entities;

  // Index of the entity named `name`, or -1.
  int entityIndex(std::string_view name) const;
  // Why this model cannot describe a store, or nothing when it can. Names
  // become SQL identifiers, so only plain identifiers are accepted.
  std::optional<std::string> problem() const;
};

}  // namespace vessora::store
