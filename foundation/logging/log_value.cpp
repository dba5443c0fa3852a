#include "foundation/logging/log_value.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace vessora {

using coding::AnyArray;
using coding::AnyValue;

namespace {

std::string decimal(double d) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string entryText(const std::string& key, const AnyValue& value) { return key + " = " + logDescription(value); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

AnyValue redacting(const std::string& name, const AnyValue& value) {
  if (isSecretName(name)) return redactedText;
  if (const auto* nested = value.as<LogParameters>()) return redactingSecrets(*nested);
  if (const auto* array = value.as<AnyArray>()) {
    AnyArray copy;
    for (const auto& element : *array) copy.push_back(redacting("", element));
    return copy;
  }
  return value;
}

}  // namespace

std::string logDescription(const AnyValue& value) {
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return "nil"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return decimal(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const AnyArray& array) const {
      std::vector<std::string> parts;
      for (const auto& element : array) parts.push_back(logDescription(element));
      return "[" + joined(parts, ", ") + "]";
    }
    std::string operator()(const LogParameters& parameters) const {
      std::vector<std::string> parts;
      for (const auto& [key, element] : parameters) parts.push_back(key + ": " + logDescription(element));
      return "[" + joined(parts, ", ") + "]";
    }
  };
  return std::visit(Visitor{}, value.value);
}

std::vector<std::string> flatten(const LogParameters& parameters) {
  std::vector<std::string> texts;
  texts.reserve(parameters.size());
  for (const auto& [key, value] : parameters) {
    if (const auto* nested = value.as<LogParameters>()) {
      std::vector<std::string> inner;
      for (const auto& [innerKey, innerValue] : *nested) inner.push_back(entryText(innerKey, innerValue));
      texts.push_back("[" + joined(inner, "; ") + "]");
    } else {
      texts.push_back(entryText(key, value));
    }
  }
  return texts;
}

std::string flattenedText(const LogParameters& parameters) { return joined(flatten(parameters), "; "); }

bool isSecretName(std::string_view name) {
  // Names of values that are secrets themselves. A word like "credential"
  // also names labels about them ({"Credentials": "Keychain"}), which must
  // stay readable.
  static constexpr std::array<std::string_view, 8> kSecretWords = {
      "password", "passwd", "token", "secret", "authorization", "apikey", "privatekey", "presharedkey"};
  std::string lower;
  for (char c : name) {
    if (c != '_' && c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

LogParameters redactingSecrets(const LogParameters& parameters) {
  LogParameters copy;
  for (const auto& [key, value] : parameters) copy.emplace(key, redacting(key, value));
  return copy;
}

}  // namespace vessora
