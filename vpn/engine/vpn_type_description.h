#pragma once

#include <string_view>

#include "foundation/store/vpn_type.h"

namespace vessora {

// "IKEv2", "OpenVPN", "WireGuard" or "Automatic": the log label of a service,
// and, lower-cased, what catalogue protocol names are matched against.
std::string_view description(VPNType type);

}  // namespace vessora
