#pragma once

#include <functional>
#include <memory>

#include "foundation/store/vpn_type.h"
#include "vpn/engine/open_vpn_settings.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {

class KeychainStorage;
class VPNComet;
class XPCOpenVPNClient;
class XPCSystemClient;

namespace netext {
class VPNManager;
}

// Builds the protocol service for a stored VPN type: IKEv2 for `ikev2` and
// `automatic`, OpenVPN for `openVPN`, the inert WireGuard service for
// `wireGuard`. `automatic` on a machine without an IKE daemon, where IKEv2
// cannot run at all, takes OpenVPN.
struct VPNServiceFactory {
  std::shared_ptr<netext::VPNManager> vpnManager;
  std::shared_ptr<KeychainStorage> keychain;
  std::shared_ptr<XPCSystemClient> systemClient;
  std::shared_ptr<XPCOpenVPNClient> openVPNClient;
  std::shared_ptr<VPNComet> logger;
  // Asks the application to install the hive.
  std::function<void()> installHelper;
  // Whether the machine can run IKEv2; absent counts as yes.
  std::function<bool()> ikev2Available;
  // The deployment's OpenVPN program and authority.
  OpenVPNSettings openVPN;

  std::shared_ptr<VPNService> operator()(VPNType type) const;
};

}  // namespace vessora
