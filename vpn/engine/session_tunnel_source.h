#pragma once

#include <memory>
#include <optional>

#include "vpn/engine/tunnel_state_source.h"

namespace vessora {

class VPNService;
class VPNSession;

// The session's connection states as the kill switch and the traffic counter
// read them. The session already publishes on the main queue, so reactions
// run there too.
class SessionTunnelSource final : public TunnelStateSource {
 public:
  explicit SessionTunnelSource(std::shared_ptr<VPNSession> session);

  void subscribe(Reaction reaction) override;
  std::optional<TunnelService> currentService() const override;
  VPNConnectionState connectionState() const override;
  VPNConnectionState previousConnectionState() const override;

 private:
  std::shared_ptr<VPNSession> session_;
};

std::optional<TunnelService> tunnelService(const std::shared_ptr<VPNService>& service);

}  // namespace vessora
