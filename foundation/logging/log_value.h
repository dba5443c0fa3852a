#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessora {

struct LogValue;

// What components attach to events and VPN records: names to values of any
// of the plain kinds, nested dictionaries included. Entries come out in name
// order, which is the order every sink renders them in.
using LogParameters = std::map<std::string, LogValue>;
using LogArray = std::vector<LogValue>;

struct LogValue {
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, LogArray, LogParameters> value;

  LogValue(std::nullptr_t = nullptr) : value(nullptr) {}  // NOLINT: values convert implicitly
  LogValue(bool b) : value(b) {}                           // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  LogValue(I i) : value(static_cast<std::int64_t>(i)) {}  // NOLINT
  LogValue(double d) : value(d) {}                        // NOLINT
  LogValue(const char* s) : value(std::string(s)) {}      // NOLINT
  LogValue(std::string s) : value(std::move(s)) {}        // NOLINT
  LogValue(LogArray a) : value(std::move(a)) {}           // NOLINT
  LogValue(LogParameters p) : value(std::move(p)) {}      // NOLINT

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // The value's own text: a string as it is, numbers in decimal, true or
  // false, "nil" for null; arrays and dictionaries in square brackets.
  std::string description() const;

  friend bool operator==(const LogValue&, const LogValue&) = default;
};

// One text per entry: "key = value", or for a dictionary value its entries
// rendered that way inside square brackets without the outer key.
std::vector<std::string> flatten(const LogParameters& parameters);
// The flattened entries joined with "; ".
std::string flattenedText(const LogParameters& parameters);

// True for names under which callers may pass a credential; their values are
// replaced before any sink sees them.
bool isSecretName(std::string_view name);
inline constexpr const char* redactedText = "<redacted>";
// A copy with the values of secret names replaced, at every depth.
LogParameters redactingSecrets(const LogParameters& parameters);

}  // namespace vessora
