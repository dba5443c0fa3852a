#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/async/emitter.h"
#include "foundation/async/future.h"
#include "intercomm/hive_vpn_type.h"
#include "platform/base/result.h"
#include "vpn/helper_link/open_vpn_configuration.h"
#include "vpn/helper_link/xpc_client_errors.h"
#include "vpn/helper_link/xpc_client_state.h"

namespace vessora::ipc {
class Connection;
}

namespace vessora {

// What every helper client offers: its link state and the version handshake.
class XPCCommonClient {
 public:
  virtual ~XPCCommonClient() = default;
  virtual XPCClientState state() const = 0;
  // Fires on the thread that changed the state (a connection's queue).
  virtual Emitter<XPCClientState>& stateEmitter() = 0;
  // Subscribes to the state safely from any thread, while the client may be
  // changing it on another; the reaction runs on the thread that changes it.
  virtual void subscribeToState(Emitter<XPCClientState>::Reaction reaction) {
    stateEmitter().subscribe(std::move(reaction));
  }
  virtual std::shared_ptr<ipc::Connection> connection() const = 0;
  virtual FuturePtr<Void> checkVersion() = 0;
  virtual FuturePtr<std::shared_ptr<XPCCommonClient>> install() = 0;
  // Why the last install failed; none before any and after one that worked.
  virtual std::optional<Error> installFailure() const { return std::nullopt; }
};

class XPCConsoleClient;

// System and DNS requests. Every future fails with XPCCommonClientError when
// the helper is not reachable.
class XPCSystemClient : public virtual XPCCommonClient {
 public:
  // Service name to its DNS servers.
  using DNSServers = std::map<std::string, std::vector<std::string>>;

  virtual FuturePtr<bool> flushDNS() = 0;
  virtual FuturePtr<std::string> resolveDNS(std::string name) = 0;
  virtual FuturePtr<std::string> ifconfig() = 0;
  virtual FuturePtr<bool> changeDNS(std::vector<std::string> servers, std::string hardware) = 0;
  virtual FuturePtr<DNSServers> currentDNS(std::vector<std::string> hardware) = 0;
};

// Packet-filter requests. A helper error fails the future with FirewallError
// of the operation; a reply of false without an error succeeds with false.
class XPCFirewallClient : public virtual XPCCommonClient {
 public:
  virtual FuturePtr<bool> firewallState() = 0;
  virtual FuturePtr<bool> firewallEnable(bool enable) = 0;
  virtual FuturePtr<bool> firewallActivate(std::string rulesPath, bool validate) = 0;
  virtual FuturePtr<bool> firewallDeactivate() = 0;
};

// OpenVPN process requests. A helper error fails the future with
// XPCCommonClientError::proxy.
class XPCOpenVPNClient : public virtual XPCCommonClient {
 public:
  // Who hears the helper's console lines; held weakly.
  virtual void setConsoleClient(std::weak_ptr<XPCConsoleClient> client) = 0;
  virtual FuturePtr<Void> connect(HiveVPNType type, const OpenVPNConfiguration& configuration) = 0;
  virtual FuturePtr<Void> disconnect() = 0;
};

// What the hive needs to bring up an IKEv2 tunnel.
struct IKEv2TunnelRequest {
  std::string server;
  std::string identifier;
  std::string username;
  std::string password;
  // PEM certificates the server must chain to; empty for the system's.
  std::string authority;
};

// Hears the status of the IKEv2 tunnel the helper runs, as
// `IKEv2Status` and `IKEv2DownReason` numbers.
class XPCIKEv2StatusListener {
 public:
  virtual ~XPCIKEv2StatusListener() = default;
  virtual void ikev2Status(std::int64_t status, std::int64_t reason) = 0;
};

// IKEv2 tunnel requests. A helper error fails the future with
// XPCCommonClientError::proxy.
class XPCIKEv2Client : public virtual XPCCommonClient {
 public:
  // Who hears the tunnel's statuses; held weakly.
  virtual void setIKEv2Listener(std::weak_ptr<XPCIKEv2StatusListener> listener) = 0;
  // Has the hive ready the tunnel of `request` for a start that follows.
  virtual FuturePtr<Void> ikev2Prepare(const IKEv2TunnelRequest& request) = 0;
  virtual FuturePtr<Void> ikev2Start(const IKEv2TunnelRequest& request) = 0;
  virtual FuturePtr<Void> ikev2Stop() = 0;
};

// Receives the console lines of the OpenVPN the helper runs, and hears
// when it ended without being asked to.
class XPCConsoleClient {
 public:
  virtual ~XPCConsoleClient() = default;
  virtual void console(const std::string& text) = 0;
  // `status`: its exit status, 128 + the signal for one killed.
  virtual void openVPNEnded(int status) = 0;
};

}  // namespace vessora
