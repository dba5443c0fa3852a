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
bool fits(const Value& value, AttributeType type);

// Total order used by sorting: absent values first, then by value.
// Both values must be absent or of the same alternative.
int compare(const Value& a, const Value& b);

}  // namespace vessora::store
