/*
 * Turns an error's case into text: the case name that state descriptions show, and a numbered form
 * without console text.
 */
#include "vpn/engine/vpn_error.h"

#include <array>

namespace vessora {

std::string VPNError::caseName() const {
  // Indexed by the value of `kind`, so the order must follow `Kind`: `authFailed` is 5 and picks
  // the sixth name.
  static constexpr std::array<const char*, 13> kNames = {
      "message",           "extended",         "undefined",         "unsupportedConfiguration",
      "requireGrantsUpdate", "authFailed",     "duplicateConfiguration", "notDisconnected",
      "loadConfiguration", "emptyConfiguration", "saveConfiguration", "communication",
      "alreadyConnected",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

std::string VPNError::description() const {
  return "VPNError error " + std::to_string(static_cast<int>(kind));
}

}  // namespace vessora
