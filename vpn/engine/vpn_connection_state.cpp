/*
 * Gives connection states their text and their equality, both decided by the case first.
 */
#include "vpn/engine/vpn_connection_state.h"

namespace vessora {

std::string VPNConnectionState::description() const {
  switch (case_) {
    case Case::disconnecting: return "disconnecting";
    case Case::error: return "error(" + error_->caseName() + ")";
    // Recurses into the wrapped state: one around connecting reads "reconnect(connecting)".
    case Case::reconnect: return "reconnect(" + inner_->description() + ")";
    case Case::initialize: return "initialize";
    case Case::disconnected: return "disconnected";
    case Case::prepare: return "prepare";
    case Case::connecting: return "connecting";
    case Case::connected: return "connected";
  }
  return {};
}

bool operator==(const VPNConnectionState& a, const VPNConnectionState& b) {
  if (a.case_ != b.case_) return false;
  switch (a.case_) {
    // Two reconnects differ even around the same state, so a copy is unequal to its original.
    case VPNConnectionState::Case::reconnect: return false;
    case VPNConnectionState::Case::error: return *a.error_ == *b.error_;
    // The flag is not compared: disconnecting(true) equals disconnecting(false).
    default: return true;
  }
}

}  // namespace vessora
