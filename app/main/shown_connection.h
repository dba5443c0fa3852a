#pragma once

#include <memory>
#include <optional>

#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

class VPNAssistant;

// The connection state the main screen shows and acts on, for what offers
// connect and disconnect from outside the screen (the status item's menu).
// It is the screen's engine's state, not the protocol service's: while the
// screen moves the person to another server the service reads
// disconnected, yet a connect then does nothing. The screen built last is
// followed. Main queue only.
class ShownConnection {
 public:
  void follow(const std::shared_ptr<VPNAssistant>& assistant) { assistant_ = assistant; }
  // Absent while no main screen is up.
  std::optional<VPNConnectionState> state() const;

 private:
  std::weak_ptr<VPNAssistant> assistant_;
};

}  // namespace vessora
