/*
 * Names the error for messages; anything but `emptyClient` reads as `installHelper`.
 */
#include "vpn/kill_switch/kill_switch_error.h"

namespace vessora {

std::string describe(KillSwitchError error) {
  return error == KillSwitchError::emptyClient ? "KillSwitchError.emptyClient" : "KillSwitchError.installHelper";
}

}  // namespace vessora
