#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vessora {

struct ParameterValue;

// Request parameters: names to values of the JSON kinds.
using Parameters = std::map<std::string, ParameterValue>;
using ParameterArray = std::vector<ParameterValue>;

struct ParameterValue {
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, ParameterArray, Parameters> value;

  ParameterValue(std::nullptr_t = nullptr) : value(nullptr) {}  // NOLINT: values convert implicitly
  ParameterValue(bool b) : value(b) {}                           // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  ParameterValue(I i) : value(static_cast<std::int64_t>(i)) {}     // NOLINT
  ParameterValue(double d) : value(d) {}                           // NOLINT
  ParameterValue(const char* s) : value(std::string(s)) {}         // NOLINT
  ParameterValue(std::string s) : value(std::move(s)) {}           // NOLINT
  ParameterValue(ParameterArray a) : value(std::move(a)) {}        // NOLINT
  ParameterValue(Parameters p) : value(std::move(p)) {}            // NOLINT

  // The value as a query shows it: text as itself, 1 as "1", true as "true",
  // arrays and dictionaries as their JSON text.
  std::string text() const;

  friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
};

// The parameters as a pretty-printed JSON object; nothing when they cannot be
// written as JSON (text that is not UTF-8, a number that is not finite).
std::optional<std::string> jsonText(const Parameters& parameters);

}  // namespace vessora
