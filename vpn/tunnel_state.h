#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vessora {

// What the kill switch and the traffic counter need to know of the VPN
// connection and of the service that reports it. The VPN engine feeds these
// through a TunnelStateSource (SessionTunnelSource in the application).
struct TunnelState {
  enum class Phase { initialize, disconnected, prepare, connecting, connected, disconnecting, error, reconnect };

  Phase phase = Phase::disconnected;
  // Which connection error, for `error` only: two errors of one kind are the
  // same state.
  int errorKind = 0;

  // Coarse equality: every test of whether the state changed uses it. A
  // reconnect equals nothing, not even another reconnect.
  friend bool operator==(const TunnelState& a, const TunnelState& b) {
    if (a.phase != b.phase || a.phase == Phase::reconnect) return false;
    return a.phase != Phase::error || a.errorKind == b.errorKind;
  }
};

struct TunnelService {
  std::optional<std::string> interface;
  std::optional<std::string> remoteAddress;
  // OpenVPN over TCP, where the kill switch is not offered.
  bool isOpenVPNOverTCP = false;
};

// The connection state as the session republishes it, on the main queue.
class TunnelStateSource {
 public:
  using Reaction = std::function<bool(const TunnelState&, const std::optional<TunnelService>&)>;

  virtual ~TunnelStateSource() = default;
  // The reaction stays subscribed while it returns true.
  virtual void subscribe(Reaction reaction) = 0;
  // The service the session currently holds.
  virtual std::optional<TunnelService> currentService() const = 0;
};

}  // namespace vessora
