#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logging/log_value.h"
#include "platform/base/data.h"
#include "platform/dispatch/notification_center.h"
#include "platform/netext/vpn_manager.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {

class KeychainStorage;
class VPNComet;
class XPCSystemClient;

// Runs an IKEv2 tunnel through the system VPN manager: it stores the
// password as the keychain item "ikev2.passwd", saves a profile that refers
// to it, starts the tunnel and turns the system's status notices into
// states. Every state change happens on the main queue.
class IKEv2Service final : public VPNService, public std::enable_shared_from_this<IKEv2Service> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr const char* kPasswordKey = "ikev2.passwd";

  static std::shared_ptr<IKEv2Service> make(std::shared_ptr<netext::VPNManager> manager,
                                            std::shared_ptr<KeychainStorage> keychain,
                                            std::shared_ptr<XPCSystemClient> hive, std::shared_ptr<VPNComet> logger);
  IKEv2Service(Private, std::shared_ptr<netext::VPNManager> manager, std::shared_ptr<KeychainStorage> keychain,
               std::shared_ptr<XPCSystemClient> hive, std::shared_ptr<VPNComet> logger);
  ~IKEv2Service() override;

  const std::string& id() const override { return id_; }
  VPNType type() const override { return VPNType::ikev2; }
  std::optional<std::string> socket() const override { return std::nullopt; }
  VPNConnectionState state() const override { return state_; }
  Emitter<VPNServiceState>& stateEmitter() override { return stateEmitter_; }
  std::optional<std::string> interface() const override { return interface_; }
  std::optional<std::string> remoteAddress() const override { return remoteAddress_; }

  // Main thread only. Always false: progress arrives as states.
  bool connect(const VPNConfiguration& configuration) override;
  bool disconnect() override;
  FuturePtr<Void> removeConfiguration() override;

 private:
  // Has the driver ready the profile the save will write, when the keychain
  // already holds this password (its reference kept as `storedReference_`),
  // before the interface lookup is asked for.
  void readyAhead(const VPNConfiguration::IKEv2& configuration);
  void startSequence();
  // Runs `step` once this attempt's interface is predicted (and its state is
  // `prepare`): at once when it is.
  void afterPrediction(std::function<void()> step);
  void profileStep(const std::optional<Error>& loadError, bool setUp);
  void saveProfile(const VPNConfiguration::IKEv2& configuration);
  void startTunnel();
  void configurationChanged();
  void statusChanged(netext::VPNStatus status);
  // The system says the tunnel is down: through `error` when it failed.
  void tunnelDown();
  // A failure is published, then the service is down again.
  void fail(VPNError error);
  // The hive's interface listing searched for an ipsec interface; calls back
  // on the main queue, with nothing when the hive cannot be asked.
  void lookupInterface(std::function<void(std::optional<std::string>)> found);
  // A stop asked for: `disconnected` once the tunnel is gone from this
  // machine.
  void downOnceTornDown();
  void removeObservers();
  void setState(VPNConnectionState state);
  void logChange(const VPNConnectionState& previous, const VPNConnectionState& next) const;
  std::optional<LogParameters> eventParameters() const;

  const std::shared_ptr<netext::VPNManager> manager_;
  const std::shared_ptr<KeychainStorage> keychain_;
  const std::shared_ptr<XPCSystemClient> hive_;
  const std::shared_ptr<VPNComet> logger_;
  const std::string id_;
  Emitter<VPNServiceState> stateEmitter_;

  VPNConnectionState state_ = VPNConnectionState::disconnected();
  std::optional<VPNConfiguration> configuration_;
  std::optional<std::string> interface_;
  std::optional<std::string> remoteAddress_;
  bool connectRequired_ = false;
  // Counts starts and give-ups, so that a step of an abandoned start
  // finds itself out of date.
  std::uint64_t attempt_ = 0;
  // Whether this attempt's interface is predicted, and what waits for that.
  bool predicted_ = false;
  std::vector<std::function<void()>> afterPrediction_;
  // The keychain item that held this attempt's password at its connect.
  std::optional<Data> storedReference_;
  dispatch::NotificationCenter::Token statusObserver_;
  dispatch::NotificationCenter::Token configurationObserver_;
};

}  // namespace vessora
