#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>
#include <vector>

namespace vessora::coding {

struct AnyValue;

// Values of the JSON kinds, as components hand them to requests and logs.
// Dictionary entries come out in key order.
using AnyArray = std::vector<AnyValue>;
using AnyDictionary = std::map<std::string, AnyValue>;

struct AnyValue {
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, AnyArray, AnyDictionary> value;

  AnyValue(std::nullptr_t = nullptr) : value(nullptr) {}  // NOLINT: values convert implicitly
  AnyValue(bool b) : value(b) {}                           // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  AnyValue(I i) : value(static_cast<std::int64_t>(i)) {}  // NOLINT
  AnyValue(double d) : value(d) {}                        // NOLINT
  AnyValue(const char* s) : value(std::string(s)) {}      // NOLINT
  AnyValue(std::string s) : value(std::move(s)) {}        // NOLINT
  AnyValue(AnyArray a) : value(std::move(a)) {}           // NOLINT
  AnyValue(AnyDictionary d) : value(std::move(d)) {}      // NOLINT

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const AnyValue&, const AnyValue&) = default;
};

// JSON has no infinities or NaN: such a number becomes null.
nlohmann::json jsonOf(const AnyValue& value);
// False when some number, at any depth, is infinite or NaN.
bool hasOnlyFiniteNumbers(const AnyValue& value);

}  // namespace vessora::coding
