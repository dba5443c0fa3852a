/*
 * Gives each VPN type its fixed display text.
 */
#include "vpn/engine/vpn_type_description.h"

namespace vessora {

std::string_view description(VPNType type) {
  switch (type) {
    case VPNType::ikev2: return "IKEv2";
    case VPNType::openVPN: return "OpenVPN";
    case VPNType::wireGuard: return "WireGuard";
    case VPNType::automatic: return "Automatic";
  }
  // Reached only by a value cast from outside the enumeration.
  return {};
}

}  // namespace vessora
