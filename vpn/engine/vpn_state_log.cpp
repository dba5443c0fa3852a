/*
 * Maps a state change to one analytics event, or to none when the new state is no outcome:
 * `initialize`, `prepare`, `connecting` and `reconnect` return early.
 */
#include "vpn/engine/vpn_state_log.h"

#include <string>

#include "foundation/logging/comet.h"

namespace vessora {

void logVPNStateChange(VPNComet& logger, LogParameters parameters, const VPNConnectionState& previous,
                       const VPNConnectionState& next) {
  using Case = VPNConnectionState::Case;
  std::string label;
  switch (next.kind()) {
    case Case::error:
      label = "statistic.ErrorConnectExecute";
      parameters["Reason"] = "Error";
      // An `error` state carries its error, so the dereference holds. `authFailed` is sent as
      // "VPNError error 5".
      parameters["source"] = next.vpnError()->description();
      break;
    case Case::disconnected: label = "statistic.vpnDisconnect"; break;
    case Case::connected: label = "statistic.vpnConnect"; break;
    case Case::disconnecting:
      // Leaving a connect attempt before it came up is a failed connect.
      if (!previous.is(Case::connecting)) return;
      label = "statistic.ErrorConnectExecute";
      break;
    default: return;
  }
  logger.vpnEvent(label, parameters, std::nullopt);
}

}  // namespace vessora
