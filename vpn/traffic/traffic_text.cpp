/*
 * Converts megabytes to bytes and picks the text for the remaining allowance, clamping unsigned
 * results before they could wrap.
 */
#include "vpn/traffic/traffic_text.h"

#include <limits>

namespace vessora {

namespace {
constexpr std::uint64_t kBytesPerMegabyte = 1'000'000;
constexpr std::uint64_t kBytesPerGigabyte = 1'000'000'000;
}  // namespace

TrafficText TrafficText::left(std::uint64_t allowed, std::uint64_t used) {
  const std::uint64_t left = used >= allowed ? 0 : allowed - used;
  // Exactly zero falls through to the gigabytes text as 0, so this text means some bytes remain.
  if (left > 0 && left < kBytesPerGigabyte) return {lessThanOneGB, std::nullopt};
  // Halves round up: whole gigabytes plus one when the rest is half or more.
  const std::uint64_t rest = left % kBytesPerGigabyte;
  return {gigaBytesLeft, left / kBytesPerGigabyte + (rest >= kBytesPerGigabyte / 2 ? 1 : 0)};
}

std::uint64_t bytesOfMegabytes(std::uint64_t megabytes) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Dividing the limit first keeps the check itself from overflowing.
  return megabytes > max / kBytesPerMegabyte ? max : megabytes * kBytesPerMegabyte;
}

std::uint64_t megabytesUsed(std::uint64_t total, std::uint64_t left) { return left >= total ? 0 : total - left; }

}  // namespace vessora
