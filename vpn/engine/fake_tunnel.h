/*
 * Stands in for a tunnel's state source, with a test deciding each state and the service on offer.
 */
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vpn/engine/tunnel_state_source.h"

namespace vessora::testing {

// A connection-state source a test drives by hand.
class FakeTunnel final : public TunnelStateSource {
 public:
  std::optional<TunnelService> service;

  void subscribe(Reaction reaction) override { reactions_.push_back(std::move(reaction)); }
  std::optional<TunnelService> currentService() const override { return service; }
  VPNConnectionState connectionState() const override { return state_; }
  VPNConnectionState previousConnectionState() const override { return previous_; }

  // Publishes `state` as the session does: stored first, then heard.
  void report(const VPNConnectionState& state, std::optional<TunnelService> reporting) {
    // The old state moves to previous before anyone is told, so a reaction that asks the source
    // sees both values already updated.
    previous_ = std::exchange(state_, state);
    // A reaction stays subscribed by returning true; one that returns false is removed and hears
    // no later report.
    std::erase_if(reactions_, [&](const Reaction& r) { return !r(state, reporting); });
  }

 private:
  std::vector<Reaction> reactions_;
  VPNConnectionState state_ = VPNConnectionState::initialize();
  VPNConnectionState previous_ = VPNConnectionState::initialize();
};

}  // namespace vessora::testing
