#pragma once

#include <cstdint>
#include <optional>

namespace vessora {

// The connection engine; the raw values are what the settings record stores.
enum class VPNType : std::int16_t { ikev2 = 0, openVPN = 1, wireGuard = 2, automatic = 3 };

// No type for a number outside 0...3.
constexpr std::optional<VPNType> vpnTypeFromRawValue(std::int64_t rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<VPNType>(rawValue);
}

}  // namespace vessora
