#pragma once

#include <cstdint>

namespace vessora {

// The kind of tunnel a connect request is for; sent as a 64-bit integer. The
// hive does not read it.
enum class HiveVPNType : std::int64_t {
  openVPN = 1,
};

}  // namespace vessora
