#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace vessora::store {

using Date = std::chrono::system_clock::time_point;

// The attribute types the application's entities use.
enum class AttributeType { boolean, integer16, string, date };

// One attribute value; monostate is "no value". Integers of every width are
// held as 64-bit so a store written by another model version still reads.
using Value = std::variant<std::monostate, bool, std::int64_t, std::string, Date>;

// True when `value` is absent or of the alternative that `type` stores.
// Inline: every typed write asks.
inline bool fits(const Value& value, AttributeType type) {
  switch (type) {
    case AttributeType::boolean: return std::holds_alternative<bool>(value) || value.index() == 0;
    case AttributeType::integer16: return std::holds_alternative<std::int64_t>(value) || value.index() == 0;
    case AttributeType::string: return std::holds_alternative<std::string>(value) || value.index() == 0;
    case AttributeType::date: return std::holds_alternative<Date>(value) || value.index() == 0;
  }
  return false;
}

// Total order used by sorting: absent values first, then by value.
// Both values must be absent or of the same alternative.
int compare(const Value& a, const Value& b);

}  // namespace vessora::store
