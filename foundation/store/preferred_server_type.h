#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vessora {

// Which server to pick when connecting; the settings record stores the raw
// value, 0 standing for no choice.
enum class PreferredServerType : std::int16_t { best = 1, last = 2, random = 3 };

// Every choice, in the order the preferences offer them.
inline constexpr std::array<PreferredServerType, 3> allPreferredServerTypes = {
    PreferredServerType::best, PreferredServerType::last, PreferredServerType::random};

// The choice's text form.
constexpr const char* description(PreferredServerType type) {
  switch (type) {
    case PreferredServerType::best: return "best";
    case PreferredServerType::last: return "last";
    case PreferredServerType::random: return "random";
  }
  return "";
}

// No choice for a number outside 1...3.
constexpr std::optional<PreferredServerType> preferredServerTypeFromRawValue(std::int64_t rawValue) {
  if (rawValue < 1 || rawValue > 3) return std::nullopt;
  return static_cast<PreferredServerType>(rawValue);
}

}  // namespace vessora
