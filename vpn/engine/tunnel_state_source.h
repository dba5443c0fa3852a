#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

// What the kill switch and the traffic counter need to know of the service
// that reports the connection state. The VPN engine feeds it, with the
// state, through a TunnelStateSource (SessionTunnelSource in the application).
struct TunnelService {
  // A transport ("udp" or "tcp") and port the tunnel reaches its server on.
  struct ServerPort {
    std::string protocol;
    std::uint16_t number = 0;
    bool operator==(const ServerPort&) const = default;
  };

  std::optional<std::string> interface;
  std::optional<std::string> remoteAddress;
  // OpenVPN over TCP, where the kill switch is not offered.
  bool isOpenVPNOverTCP = false;
  // How the tunnel reaches remoteAddress while it is being set up; empty
  // while the service does not know.
  std::vector<ServerPort> serverPorts;
};

// The connection state as the session republishes it, on the main queue.
class TunnelStateSource {
 public:
  using Reaction = std::function<bool(const VPNConnectionState&, const std::optional<TunnelService>&)>;

  virtual ~TunnelStateSource() = default;
  // The reaction stays subscribed while it returns true.
  virtual void subscribe(Reaction reaction) = 0;
  // The service the session currently holds.
  virtual std::optional<TunnelService> currentService() const = 0;
  // The state last published, and the one before it (`initialize` before
  // any): read from the session, which owns them, so that no follower
  // keeps a copy to tell a change from a repeat.
  virtual VPNConnectionState connectionState() const = 0;
  virtual VPNConnectionState previousConnectionState() const = 0;
};

}  // namespace vessora
