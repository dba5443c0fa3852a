/*
 * Translates what a VPN session publishes, pairs of a connection state and a service, into the
 * TunnelState and TunnelService values its followers take. The same service conversion answers
 * both the subscription and the direct question about the current VPN, so the two describe a
 * service alike. Nothing is cached here; the session is asked anew on each call.
 */
#include "vpn/session_tunnel_source.h"

#include "vpn/vpn_service.h"
#include "vpn/vpn_session.h"

namespace vessora {
namespace {

TunnelState::Phase phaseOf(VPNConnectionState::Case kind) {
  using Case = VPNConnectionState::Case;
  using Phase = TunnelState::Phase;
  switch (kind) {
    case Case::disconnecting: return Phase::disconnecting;
    case Case::error: return Phase::error;
    case Case::reconnect: return Phase::reconnect;
    case Case::initialize: return Phase::initialize;
    case Case::disconnected: return Phase::disconnected;
    case Case::prepare: return Phase::prepare;
    case Case::connecting: return Phase::connecting;
    case Case::connected: return Phase::connected;
  }
  // Reached only by a kind outside the listed cases, which then counts as disconnected.
  return Phase::disconnected;
}

TunnelState tunnelState(const VPNConnectionState& state) {
  TunnelState tunnel{phaseOf(state.kind())};
  if (state.vpnError()) tunnel.errorKind = static_cast<int>(state.vpnError()->kind);
  return tunnel;
}

}  // namespace

std::optional<TunnelService> tunnelService(const std::shared_ptr<VPNService>& service) {
  if (!service) return std::nullopt;
  // The last field is true only for OpenVPN whose socket reads exactly "TCP".
  return TunnelService{service->interface(), service->remoteAddress(),
                       service->type() == VPNType::openVPN && service->socket() == "TCP"};
}

SessionTunnelSource::SessionTunnelSource(std::shared_ptr<VPNSession> session) : session_(std::move(session)) {}

void SessionTunnelSource::subscribe(Reaction reaction) {
  session_->vpnConnectionStateEmitter().subscribe(
      [reaction = std::move(reaction)](const VPNSession::ConnectionState& published) {
        return reaction(tunnelState(published.first), tunnelService(published.second));
      });
}

std::optional<TunnelService> SessionTunnelSource::currentService() const { return tunnelService(session_->currentVPN()); }

}  // namespace vessora
