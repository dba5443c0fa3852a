/*
 * Finds entities and attributes by exact name and decides whether a model can describe a store.
 * Lookups scan in declaration order, and the position found is the index used elsewhere for values
 * and defaults.
 */
#include "platform/store/model.h"

#include <algorithm>
#include <set>

namespace vessora::store {
namespace {

// The empty test must come first, since `front()` on an empty view is undefined. "a1" passes; "1a"
// and "a-b" do not. Explicit ASCII ranges keep the result independent of the locale.
bool isIdentifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !name.empty() && letter(name.front()) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

// Names the store keeps for itself.
bool isReserved(std::string_view name) { return name.starts_with("Z_"); }

}  // namespace

int Entity::attributeIndex(std::string_view key) const {
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].name == key) return static_cast<int>(i);
  }
  return -1;
}

int Model::entityIndex(std::string_view entityName) const {
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (entities[i].name == entityName) return static_cast<int>(i);
  }
  return -1;
}

// Reports only the first problem met, in declaration order.
std::optional<std::string> Model::problem() const {
  std::set<std::string> entityNames;
  for (const Entity& entity : entities) {
    if (!isIdentifier(entity.name) || isReserved(entity.name)) return "bad entity name \"" + entity.name + "\"";
    if (!entityNames.insert(entity.name).second) return "entity \"" + entity.name + "\" defined twice";
    if (entity.attributes.empty()) return "entity \"" + entity.name + "\" has no attributes";
    // Started afresh for each entity, so two entities may both have a "title" but one entity may
    // not have it twice.
    std::set<std::string> attributeNames;
    for (const Attribute& attribute : entity.attributes) {
      const std::string where = entity.name + "." + attribute.name;
      if (!isIdentifier(attribute.name) || isReserved(attribute.name)) return "bad attribute name \"" + where + "\"";
      if (!attributeNames.insert(attribute.name).second) return "attribute \"" + where + "\" defined twice";
      if (!fits(attribute.defaultValue, attribute.type)) return "default of \"" + where + "\" has the wrong type";
    }
  }
  return std::nullopt;
}

}  // namespace vessora::store
