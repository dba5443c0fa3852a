/*
 * Chooses a protocol service by stored type. Cases that return pick OpenVPN or WireGuard, and
 * those that break out of the switch share the IKEv2 service built at the end.
 */
#include "vpn/engine/vpn_service_factory.h"

#include "foundation/logging/comet.h"
#include "vpn/engine/ikev2_service.h"
#include "vpn/engine/open_vpn_service.h"
#include "vpn/engine/wire_guard_service.h"

namespace vessora {

std::shared_ptr<VPNService> VPNServiceFactory::operator()(VPNType type) const {
  const auto makeOpenVPN = [this] {
    return OpenVPNService::make(openVPNClient, logger, installHelper, OpenVPNConfigHelper(openVPN));
  };
  switch (type) {
    case VPNType::openVPN: return makeOpenVPN();
    case VPNType::wireGuard: return std::make_shared<WireGuardService>();
    case VPNType::automatic:
      // The probe is called only when one was given, and at each request, so its answer is not
      // remembered.
      if (ikev2Available && !ikev2Available()) {
        if (logger) logger->vpnEvent("Automatic", {{{"Protocol", "openvpn"}}}, "no IKE daemon on this machine");
        return makeOpenVPN();
      }
      break;
    case VPNType::ikev2: break;
  }
  return IKEv2Service::make(vpnManager, keychain, systemClient, logger);
}

}  // namespace vessora
