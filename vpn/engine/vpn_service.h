#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/async/emitter.h"
#include "foundation/async/future.h"
#include "foundation/store/vpn_type.h"
#include "platform/base/result.h"
#include "vpn/engine/vpn_configuration.h"
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

class VPNService;

// One published state change: the new state and the service that made it.
// The service is held weakly, since the service's own emitter keeps the last
// value.
struct VPNServiceState {
  VPNConnectionState state;
  std::weak_ptr<VPNService> service;
};

// A protocol service: it runs one kind of tunnel and reports its states.
// Services publish and change state on the main queue only.
class VPNService {
 public:
  virtual ~VPNService() = default;

  // A fresh UUID per instance.
  virtual const std::string& id() const = 0;
  virtual VPNType type() const = 0;
  // The transport of the running configuration (OpenVPN only).
  virtual std::optional<std::string> socket() const = 0;
  // The server's port of the running configuration (OpenVPN only).
  virtual std::optional<std::uint16_t> port() const { return std::nullopt; }
  virtual VPNConnectionState state() const = 0;
  // Fires on the main queue.
  virtual Emitter<VPNServiceState>& stateEmitter() = 0;
  // The tunnel's network interface once known.
  virtual std::optional<std::string> interface() const = 0;
  virtual std::optional<std::string> remoteAddress() const = 0;

  virtual bool connect(const VPNConfiguration& configuration) = 0;
  // True when a running tunnel is being torn down.
  virtual bool disconnect() = 0;
  // Removes the service's system profile, if any; never fails.
  virtual FuturePtr<Void> removeConfiguration() = 0;
};

}  // namespace vessora
