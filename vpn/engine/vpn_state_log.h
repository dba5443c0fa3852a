#pragma once

#include "foundation/logging/log_value.h"
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

class VPNComet;

// Every tunnel service reports its state changes with the same labels; only
// the parameters describing the tunnel differ.
void logVPNStateChange(VPNComet& logger, LogParameters parameters, const VPNConnectionState& previous,
                       const VPNConnectionState& next);

}  // namespace vessora
