#pragma once

#include <optional>
#include <vector>

#include "vpn/engine/tunnel_state_source.h"

namespace vessora::testing {

// A connection-state source a test drives by hand.
class FakeTunnel final : public TunnelStateSource {
 public:
  std::optional<TunnelService> service;

  void subscribe(Reaction reaction) override { reactions_.push_back(std::move(reaction)); }
  std::optional<TunnelService> currentService() const override { return service; }

  void report(const VPNConnectionState& state, std::optional<TunnelService> reporting) {
    std::erase_if(reactions_, [&](const Reaction& r) { return !r(state, reporting); });
  }

 private:
  std::vector<Reaction> reactions_;
};

}  // namespace vessora::testing
