#include "vpn/engine/session_tunnel_source.h"

#include "vpn/engine/vpn_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {

std::optional<TunnelService> tunnelService(const std::shared_ptr<VPNService>& service) {
  if (!service) return std::nullopt;
  return TunnelService{service->interface(), service->remoteAddress(),
                       service->type() == VPNType::openVPN && service->socket() == "TCP"};
}

SessionTunnelSource::SessionTunnelSource(std::shared_ptr<VPNSession> session) : session_(std::move(session)) {}

void SessionTunnelSource::subscribe(Reaction reaction) {
  session_->vpnConnectionStateEmitter().subscribe(
      [reaction = std::move(reaction)](const VPNSession::ConnectionState& published) {
        return reaction(published.first, tunnelService(published.second));
      });
}

std::optional<TunnelService> SessionTunnelSource::currentService() const { return tunnelService(session_->currentVPN()); }

}  // namespace vessora
