/*
 * Keeps a byte count as a double in the user defaults and holds no copy, so each read checks
 * whatever the key then contains.
 */
#include "vpn/traffic/traffic_usage.h"

#include <cmath>
#include <limits>

#include "platform/system/user_defaults.h"

namespace vessora {

TrafficUsage::TrafficUsage(std::shared_ptr<system::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

std::uint64_t TrafficUsage::bytesCount() const {
  const auto stored = defaults_->number(key);
  // Written as a negated >= so that NaN fails too; infinity passes and is capped below.
  if (!stored || !(*stored >= 0) || std::trunc(*stored) != *stored) return 0;
  // 2^64 itself is the first value that no longer fits.
  constexpr double limit = 18446744073709551616.0;
  return *stored >= limit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(*stored);
}

void TrafficUsage::store(std::uint64_t count) {
  defaults_->setNumber(key, static_cast<double>(count));
  bytesCountEmitter.emit(count);
}

}  // namespace vessora
