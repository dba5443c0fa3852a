#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vpn/helper_link/hive_client_protocols.h"
#include "vpn/engine/open_vpn_config_helper.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {

class VPNComet;

// Runs OpenVPN through the hive and follows it by its console output.
//
// Every state change happens on the main queue: replies, console texts and
// the hive link's states arrive on IPC threads and are handed over there.
// Once the hive has accepted a start, ending the attempt always asks the hive
// to stop its OpenVPN and reports `disconnected` only after the reply; the
// two files are removed whenever an attempt ends. A hive that goes away
// mid-attempt, or an OpenVPN that ends without being asked to, ends it as a
// drop.
class OpenVPNService final : public VPNService,
                             public XPCConsoleClient,
                             public std::enable_shared_from_this<OpenVPNService> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // `installHelper` asks the application to install the hive; the connect
  // is repeated once the hive link is up.
  static std::shared_ptr<OpenVPNService> make(std::shared_ptr<XPCOpenVPNClient> client,
                                              std::shared_ptr<VPNComet> logger, std::function<void()> installHelper,
                                              OpenVPNConfigHelper files);
  OpenVPNService(Private, std::shared_ptr<XPCOpenVPNClient> client, std::shared_ptr<VPNComet> logger,
                 std::function<void()> installHelper, OpenVPNConfigHelper files);

  const std::string& id() const override { return id_; }
  VPNType type() const override { return VPNType::openVPN; }
  std::optional<std::string> socket() const override { return socket_; }
  std::optional<std::uint16_t> port() const override { return port_; }
  VPNConnectionState state() const override { return state_; }
  Emitter<VPNServiceState>& stateEmitter() override { return stateEmitter_; }
  std::optional<std::string> interface() const override { return interface_; }
  std::optional<std::string> remoteAddress() const override { return remoteAddress_; }

  // Main thread only, like disconnect().
  bool connect(const VPNConfiguration& configuration) override;
  bool disconnect() override;
  FuturePtr<Void> removeConfiguration() override { return Future<Void>::withValue(Void{}); }

  // From any thread.
  void console(const std::string& text) override;
  void openVPNEnded(int status) override;

  // The paths of the running attempt's files; absent between attempts.
  const std::optional<OpenVPNConfigHelper::Configuration>& files() const { return files_; }

 private:
  void subscribeToClient();
  void onStartReply(const Result<Void>& reply);
  void onConsole(const std::string& text);
  // OpenVPN's lines once its tunnel has been up: its own restarts, and its
  // completing again.
  void followRunningTunnel(const std::string& text);
  void installFailed();
  void hiveLost();
  void onEnded(int status);
  void dropped();
  void stopHelper();
  void removeFiles();
  void setState(VPNConnectionState state);
  void logChange(const VPNConnectionState& previous, const VPNConnectionState& next) const;

  const std::shared_ptr<XPCOpenVPNClient> client_;
  const std::shared_ptr<VPNComet> logger_;
  const std::function<void()> installHelper_;
  const OpenVPNConfigHelper configHelper_;
  const std::string id_;
  Emitter<VPNServiceState> stateEmitter_;

  VPNConnectionState state_ = VPNConnectionState::disconnected();
  std::optional<VPNConfiguration> configuration_;
  std::optional<OpenVPNConfigHelper::Configuration> files_;
  std::optional<std::string> socket_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> interface_;
  std::optional<std::string> remoteAddress_;
  bool connectRequired_ = false;
  // The hive has been asked to start OpenVPN and has not answered yet.
  bool startPending_ = false;
  // What OpenVPN said before the hive's answer to the start came: it runs
  // from the moment it is launched, and the answer may come late.
  std::vector<std::string> earlyConsole_;
  // The hive runs (or ran) our OpenVPN and has not been told to stop it.
  bool helperStarted_ = false;
  // A disconnect came while the start was pending.
  bool stopAfterStart_ = false;
  // OpenVPN's end, when the hive told of it before its answer to the start.
  std::optional<int> earlyEnd_;
};

}  // namespace vessora
