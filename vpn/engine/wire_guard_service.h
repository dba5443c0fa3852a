/*
 * Answers the whole service interface with constants, so code that handles services needs no
 * special case for WireGuard. Connecting is refused, there is nothing to stop, and removal
 * succeeds at once.
 */
#pragma once

#include <memory>
#include <string>

#include "vpn/engine/vpn_service.h"

namespace vessora {

// The protocol kept in the data model only: it holds its initial state and
// never changes it.
class WireGuardService final : public VPNService {
 public:
  WireGuardService();

  const std::string& id() const override { return id_; }
  VPNType type() const override { return VPNType::wireGuard; }
  std::optional<std::string> socket() const override { return std::nullopt; }
  VPNConnectionState state() const override { return VPNConnectionState::disconnected(); }
  // Subscribers are accepted, but the class emits nothing itself, so they hear no state.
  Emitter<VPNServiceState>& stateEmitter() override { return stateEmitter_; }
  std::optional<std::string> interface() const override { return std::nullopt; }
  std::optional<std::string> remoteAddress() const override { return std::nullopt; }

  // Refuses any configuration without looking at it, leaving the state `disconnected`.
  bool connect(const VPNConfiguration&) override { return false; }
  bool disconnect() override { return false; }
  // Already completed, so a caller waiting for the removal is not held up.
  FuturePtr<Void> removeConfiguration() override { return Future<Void>::withValue(Void{}); }

 private:
  std::string id_;
  Emitter<VPNServiceState> stateEmitter_;
};

}  // namespace vessora
