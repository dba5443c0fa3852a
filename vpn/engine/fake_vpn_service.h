#pragma once

#include <string>
#include <vector>

#include "platform/base/uuid.h"
#include "vpn/engine/vpn_service.h"

namespace vessora::testing {

// A protocol service for tests: records connects and disconnects and
// publishes whatever state a test sets.
class FakeVPNService final : public VPNService, public std::enable_shared_from_this<FakeVPNService> {
 public:
  explicit FakeVPNService(VPNType type = VPNType::openVPN) : type_(type) {}

  std::vector<VPNConfiguration> connects;
  int disconnects = 0;
  std::optional<std::string> socketName;
  std::optional<std::string> interfaceName;
  std::optional<std::string> remote;
  std::optional<std::uint16_t> portNumber;
  // A disconnect reports `disconnected` at once, as a service with nothing
  // left to stop does; otherwise the state is the test's to set.
  bool stopsOnDisconnect = false;
  // What a disconnect answers: whether a tunnel is being torn down.
  bool tearsDown = true;

  // Stores and publishes `state`, as a service does on the main queue.
  void report(VPNConnectionState state) {
    state_ = std::move(state);
    emitter_.emit({state_, weak_from_this()});
  }

  const std::string& id() const override { return id_; }
  VPNType type() const override { return type_; }
  std::optional<std::string> socket() const override { return socketName; }
  std::optional<std::uint16_t> port() const override { return portNumber; }
  VPNConnectionState state() const override { return state_; }
  Emitter<VPNServiceState>& stateEmitter() override { return emitter_; }
  std::optional<std::string> interface() const override { return interfaceName; }
  std::optional<std::string> remoteAddress() const override { return remote; }
  bool connect(const VPNConfiguration& configuration) override {
    connects.push_back(configuration);
    return true;
  }
  bool disconnect() override {
    ++disconnects;
    if (stopsOnDisconnect) report(VPNConnectionState::disconnected());
    return tearsDown;
  }
  FuturePtr<Void> removeConfiguration() override { return Future<Void>::withValue(Void{}); }

 private:
  VPNType type_;
  std::string id_ = UUID().string();
  VPNConnectionState state_ = VPNConnectionState::disconnected();
  Emitter<VPNServiceState> emitter_;
};

}  // namespace vessora::testing
