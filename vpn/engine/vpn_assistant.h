#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/async/emitter.h"
#include "foundation/store/vpn_type.h"
#include "platform/base/result.h"
#include "ui/routes/navigator.h"
#include "vpn/engine/vpn_connection_state.h"
#include "vpn/engine/vpn_server.h"
#include "vpn/engine/vpn_service.h"

namespace vessora {

class CometLogger;
class KeychainStorage;
class UserSettings;
class VPNSession;
class XPCCommonClient;

// The connection engine, one for the process: it builds the protocol
// service for the stored VPN type, assembles its configuration from the
// stored credentials, the chosen server and the stored transport, follows
// the service's states through the session and moves the user from one
// server to another. Its view of the connection is the one the screens,
// the status item's menu, preferences and push read. Main queue only; what
// arrives from other threads is handed over there.
class VPNAssistant : public std::enable_shared_from_this<VPNAssistant> {
  struct Private {
    explicit Private() = default;
  };

 public:
  struct Environment {
    std::shared_ptr<VPNSession> session;  // may be absent; the engine then connects nothing
    std::shared_ptr<KeychainStorage> keychain;
    UserSettings* settings = nullptr;
    std::shared_ptr<XPCCommonClient> hiveClient;
    std::function<std::shared_ptr<VPNService>(VPNType)> makeService;
    // The provider's VPN host that IKEv2 expects the server to name.
    std::optional<std::string> remoteIdentifier;
    // Hears where credentials came from, the configuration and each tunnel
    // going up or down; absent, nothing is logged.
    CometLogger* logger = nullptr;
    // Where a connect without stored credentials sends the person to sign in.
    Navigator navigator;
  };

  // How long after the old tunnel reports `disconnected` the required
  // server is taken, and how much later it is connected.
  static constexpr double kRequiredServerDelay = 0.42;
  static constexpr double kReconnectDelay = 5.0;

  VPNAssistant(Private, Environment environment);
  static std::shared_ptr<VPNAssistant> make(Environment environment);

  // Chooses `server` and builds a service of the stored type for it; the
  // same server again keeps the running service.
  void select(const VPNServer& server);
  // Connects the current service to the current server.
  void connect();

  const std::optional<VPNServer>& current() const { return current_; }
  // A server to connect to once the running tunnel is down.
  const std::optional<VPNServer>& requiredServer() const { return requiredServer_; }
  void setRequiredServer(std::optional<VPNServer> server) { requiredServer_ = std::move(server); }
  // While set, stored states are wrapped in `reconnect`.
  bool isReconnection() const { return isReconnection_; }
  // The current tunnel is coming back by itself after a loss (its program
  // restarts its connection), as opposed to a move to another server.
  bool tunnelRestartsByItself() const;
  void setIsReconnection(bool reconnection) { isReconnection_ = reconnection; }
  // Whether a person's connect (the connect button, the tray's Connect)
  // starts one now: no tunnel runs or is on its way. A failed attempt that
  // stays failed takes a new one as a stopped one does.
  bool pressConnects() const;
  // Whether a person's disconnect ends the tunnel now: one is up, whether
  // or not its address is known yet, or it is coming back by itself. A
  // move to another server runs to its end.
  bool pressEnds() const;
  // The engine's own view of the connection: the session's states without
  // repeats, wrapped in `reconnect` while it moves the person to another
  // server. Not the session's state, which it follows.
  const VPNConnectionState& connectionState() const { return connectionState_; }
  // The stored state before the last change; read while a change is heard,
  // it is the state that change left.
  const VPNConnectionState& previousConnectionState() const { return previousConnectionState_; }
  // Every stored change of the state; fires on the main queue.
  Emitter<VPNConnectionState>& connectionStateEmitter() { return connectionStateEmitter_; }

  // The configuration `connect()` hands a service of `serviceType` for
  // `server`; exposed for the protocol-entry rules. It always yields one:
  // without credentials `connect()` sends the user to sign in instead of
  // calling it.
  VPNConfiguration configuration(const VPNServer& server, VPNType serviceType, const std::string& username,
                                 const std::string& password) const;
  // The transport OpenVPN runs over: the running tunnel's, else the one the
  // next connect takes for the current server; none when neither is
  // OpenVPN or no server is chosen.
  std::optional<std::string> openVPNTransport() const;
  // Fires on the main queue whenever another server becomes the current one.
  Emitter<Void>& currentServerEmitter() { return currentServerEmitter_; }
  // Fires on the main queue each time the helper link reaches a hive: the
  // first at start, and each one that came back after a loss, which has
  // stopped whatever tunnel the lost one left running.
  Emitter<Void>& helperReachedEmitter() { return helperReachedEmitter_; }

 private:
  void subscribe();
  void vpnTypeChanged();
  void connectionStateChanged(const VPNConnectionState& state, const std::shared_ptr<VPNService>& service);
  void helperStateChanged();
  void scheduleReconnect(VPNServer server);
  std::optional<VPNServer> takeRequiredServer();
  std::optional<std::pair<std::string, std::string>> credentials() const;
  void logCredentials(const char* source) const;
  void logConnected(bool on) const;
  // The stored OpenVPN transport and port, as the entry rules read them.
  std::pair<std::string, std::int64_t> storedOpenVPNEntry() const;
  std::optional<VPNServer::Protocol> openVPNEntry(const VPNServer& server) const;
  std::optional<VPNType> storedType() const;
  // The type whose service `select` builds.
  VPNType typeToBuild() const;

  Environment environment_;
  std::optional<VPNServer> current_;
  std::optional<VPNServer> requiredServer_;
  bool isReconnection_ = false;
  bool reconnectionPending_ = false;
  VPNConnectionState connectionState_ = VPNConnectionState::initialize();
  VPNConnectionState previousConnectionState_ = VPNConnectionState::initialize();
  Emitter<VPNConnectionState> connectionStateEmitter_;
  Emitter<Void> currentServerEmitter_;
  Emitter<Void> helperReachedEmitter_;
};

}  // namespace vessora
