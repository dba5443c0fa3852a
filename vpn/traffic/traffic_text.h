#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vessora {

// The "left" text of the traffic panel: a localisation key, and for the
// gigabytes text the number it shows.
struct TrafficText {
  static constexpr std::string_view lessThanOneGB = "trafficUsage.message.lessThanOneGB";
  static constexpr std::string_view gigaBytesLeft = "trafficUsage.message.gigaBytesLeft";

  std::string_view key = gigaBytesLeft;
  std::optional<std::uint64_t> gigabytes;

  static TrafficText left(std::uint64_t allowed, std::uint64_t used);

  friend bool operator==(const TrafficText&, const TrafficText&) = default;
};

// Megabytes as bytes, saturating instead of wrapping past 64 bits.
std::uint64_t bytesOfMegabytes(std::uint64_t megabytes);
// Megabytes used of an allowance; never less than nothing, also when the
// service reports more left than it allows.
std::uint64_t megabytesUsed(std::uint64_t total, std::uint64_t left);

}  // namespace vessora
