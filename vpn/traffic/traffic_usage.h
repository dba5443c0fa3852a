#pragma once

#include <cstdint>
#include <memory>

#include "foundation/async/emitter.h"

namespace vessora {

namespace system {
class UserDefaults;
}

// The running count of bytes used this month, kept in the user defaults
// under "TrafficUsage" so it survives restarts.
class TrafficUsage {
 public:
  static constexpr const char* key = "TrafficUsage";

  explicit TrafficUsage(std::shared_ptr<system::UserDefaults> defaults);

  // 0 when nothing, or no count, is stored.
  std::uint64_t bytesCount() const;
  // Writes the count, then publishes it.
  void store(std::uint64_t count);

  // Fires on the thread that stores, the main queue in the application.
  Emitter<std::uint64_t> bytesCountEmitter;

 private:
  std::shared_ptr<system::UserDefaults> defaults_;
};

}  // namespace vessora
