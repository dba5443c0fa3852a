/*
 * Turns a VPN service into a plain TunnelService value and hands it on with each state the session
 * publishes. State queries go straight to the session, so this adapter holds no state of its own.
 */
#include "vpn/engine/session_tunnel_source.h"

#include "foundation/support/lowercased.h"
#include "vpn/engine/vpn_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {

std::optional<TunnelService> tunnelService(const std::shared_ptr<VPNService>& service) {
  if (!service) return std::nullopt;
  // The flag needs exactly "TCP", while serverPorts takes the socket in lower case: "tcp" gives
  // protocol "tcp" but leaves the flag false.
  TunnelService tunnel{service->interface(), service->remoteAddress(),
                       service->type() == VPNType::openVPN && service->socket() == "TCP"};
  if (service->type() == VPNType::ikev2) {
    // IKE, and ESP wrapped in UDP once it found a NAT on the way.
    tunnel.serverPorts = {{"udp", 500}, {"udp", 4500}};
  } else if (service->type() == VPNType::openVPN && service->socket() && service->port()) {
    tunnel.serverPorts = {{lowercased(*service->socket()), *service->port()}};
  }
  return tunnel;
}

SessionTunnelSource::SessionTunnelSource(std::shared_ptr<VPNSession> session) : session_(std::move(session)) {}

void SessionTunnelSource::subscribe(Reaction reaction) {
  session_->vpnConnectionStateEmitter().subscribe(
      [reaction = std::move(reaction)](const VPNSession::ConnectionState& published) {
        // The service comes from the publication, not from currentVPN(), so a state stays paired
        // with its own service. The returned bool ends the subscription when false.
        return reaction(published.first, tunnelService(published.second));
      });
}

std::optional<TunnelService> SessionTunnelSource::currentService() const { return tunnelService(session_->currentVPN()); }

VPNConnectionState SessionTunnelSource::connectionState() const { return session_->connectionState(); }

VPNConnectionState SessionTunnelSource::previousConnectionState() const { return session_->previousConnectionState(); }

}  // namespace vessora
