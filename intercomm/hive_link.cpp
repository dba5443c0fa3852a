/*
 * Carries the hive's requests over a connection. On the calling side `HiveProxy` turns each
 * virtual call into a selector and arguments for its `RemoteCaller`. On the serving side
 * `exportHive` joins the method table to an `IntercommHiveParts`, and the `PartOf` specialisations
 * choose the part that takes a request. The table also feeds the interface description. A new
 * request therefore needs a selector constant, a table entry and a proxy override, and a new
 * family of requests needs a `PartOf` as well.
 */
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/remote_method.h"

namespace vessora::intercomm {

// The table names methods of four separate classes, while the exported object is an
// `IntercommHiveParts`, which derives from none of them. This gives the way from the whole to one
// part, so that `&IntercommSystemType::pingWithCompletion` can be called on `hive.system()`. The
// specialisations stand outside the unnamed namespace, where the language does not allow them, and
// ahead of `exportHive`, since they must be declared before anything instantiates them.
template <>
struct PartOf<IntercommSystemType, IntercommHiveParts> {
  // Returns a reference, so whatever implements `hive` keeps ownership of the part.
  static IntercommSystemType& in(IntercommHiveParts& hive) { return hive.system(); }
};
template <>
struct PartOf<IntercommFirewallType, IntercommHiveParts> {
  static IntercommFirewallType& in(IntercommHiveParts& hive) { return hive.firewall(); }
};
template <>
struct PartOf<IntercommOpenVPNType, IntercommHiveParts> {
  static IntercommOpenVPNType& in(IntercommHiveParts& hive) { return hive.openVPN(); }
};
template <>
struct PartOf<IntercommIKEv2Type, IntercommHiveParts> {
  static IntercommIKEv2Type& in(IntercommHiveParts& hive) { return hive.ikev2(); }
};

namespace {

// The table and the proxy share these strings, so a changed spelling reaches both at once, but not
// a peer process built earlier. Each colon marks one argument, the completion last:
// `updateRequiredWithShort:bundle:completion:` has three, for the two versions and the callback.
constexpr const char* kUpdateRequired = "updateRequiredWithShort:bundle:completion:";
constexpr const char* kVersion = "versionWithCompletion:";
constexpr const char* kPing = "pingWithCompletion:";
constexpr const char* kIfconfig = "ifconfigWithCompletion:";
constexpr const char* kHardwarePorts = "hardwarePortsWithCompletion:";
constexpr const char* kResolveDNS = "resolveDNSWithName:completion:";
constexpr const char* kFlushDNS = "flushDNSWithCompletion:";
constexpr const char* kCurrentDNS = "currentDNSWithHardware:completion:";
constexpr const char* kChangeDNS = "changeDNSWithServers:hardware:completion:";
constexpr const char* kRemoveUninstaller = "removeUninstallerWithCompletion:";
constexpr const char* kFirewallState = "firewallStateWithCompletion:";
constexpr const char* kFirewallEnable = "firewallEnable:completion:";
constexpr const char* kFirewallActivate = "firewallActivateWithRulesPath:validate:completion:";
constexpr const char* kFirewallDeactivate = "firewallDeactivateWithCompletion:";
constexpr const char* kFirewallRulesSave = "firewallRulesSaveWithCompletion:";
constexpr const char* kFirewallRulesRestore = "firewallRulesRestoreWithCompletion:";
constexpr const char* kConnect = "connectWithType:ovpnPath:configPath:credentialsPath:completion:";
constexpr const char* kDisconnect = "disconnectWithCompletion:";
constexpr const char* kIsConnected = "isConnectedWithCompletion:";
constexpr const char* kIKEv2Prepare = "ikev2PrepareWithServer:identifier:username:password:authority:completion:";
constexpr const char* kIKEv2Start = "ikev2StartWithServer:identifier:username:password:authority:completion:";
constexpr const char* kIKEv2Stop = "ikev2StopWithCompletion:";

// Pairs each member function with its selector, family by family: system, firewall, OpenVPN,
// IKEv2. It is built on the first call, once even when threads race for it, and shared afterwards.
// The member pointers are template arguments, so renaming a method without changing its entry
// stops the build rather than failing at a request.
const auto& methods() {
  using S = IntercommSystemType;
  using F = IntercommFirewallType;
  using O = IntercommOpenVPNType;
  using I = IntercommIKEv2Type;
  // Never destroyed: connection threads may still read it while the
  // process exits.
  static const auto& table = *new auto(std::make_tuple(
      RemoteMethod<&S::updateRequiredWithShort>{kUpdateRequired}, RemoteMethod<&S::versionWithCompletion>{kVersion},
      RemoteMethod<&S::pingWithCompletion>{kPing}, RemoteMethod<&S::ifconfigWithCompletion>{kIfconfig},
      RemoteMethod<&S::hardwarePortsWithCompletion>{kHardwarePorts},
      RemoteMethod<&S::resolveDNSWithName>{kResolveDNS}, RemoteMethod<&S::flushDNSWithCompletion>{kFlushDNS},
      RemoteMethod<&S::currentDNSWithHardware>{kCurrentDNS}, RemoteMethod<&S::changeDNSWithServers>{kChangeDNS},
      RemoteMethod<&S::removeUninstallerWithCompletion>{kRemoveUninstaller},
      RemoteMethod<&F::firewallStateWithCompletion>{kFirewallState},
      RemoteMethod<&F::firewallEnable>{kFirewallEnable},
      RemoteMethod<&F::firewallActivateWithRulesPath>{kFirewallActivate},
      RemoteMethod<&F::firewallDeactivateWithCompletion>{kFirewallDeactivate},
      RemoteMethod<&F::firewallRulesSaveWithCompletion>{kFirewallRulesSave},
      RemoteMethod<&F::firewallRulesRestoreWithCompletion>{kFirewallRulesRestore},
      RemoteMethod<&O::connectWithType>{kConnect}, RemoteMethod<&O::disconnectWithCompletion>{kDisconnect},
      RemoteMethod<&O::isConnectedWithCompletion>{kIsConnected},
      RemoteMethod<&I::ikev2PrepareWithServer>{kIKEv2Prepare}, RemoteMethod<&I::ikev2StartWithServer>{kIKEv2Start},
      RemoteMethod<&I::ikev2StopWithCompletion>{kIKEv2Stop}));
  return table;
}

// Implements the whole `IntercommHiveType`, unlike the serving side, which is split into parts. It
// keeps no state but the caller: results come back through the completions, and the methods return
// nothing.
class HiveProxy final : public IntercommHiveType {
 public:
  explicit HiveProxy(RemoteCaller caller) : caller_(std::move(caller)) {}

  void updateRequiredWithShort(std::string shortVersion, std::string bundleVersion,
                               std::function<void(bool)> completion) override {
    // The completion goes first in the call, though the selector names it last; the other
    // arguments follow in selector order.
    caller_.call(kUpdateRequired, std::move(completion), shortVersion, bundleVersion);
  }
  void versionWithCompletion(std::function<void(std::string, std::string)> completion) override {
    caller_.call(kVersion, std::move(completion));
  }
  void pingWithCompletion(std::function<void()> completion) override { caller_.call(kPing, std::move(completion)); }
  void ifconfigWithCompletion(std::function<void(std::string)> completion) override {
    caller_.call(kIfconfig, std::move(completion));
  }
  void hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> completion) override {
    caller_.call(kHardwarePorts, std::move(completion));
  }
  void resolveDNSWithName(std::string name, std::function<void(std::string)> completion) override {
    caller_.call(kResolveDNS, std::move(completion), name);
  }
  void flushDNSWithCompletion(std::function<void(bool)> completion) override {
    caller_.call(kFlushDNS, std::move(completion));
  }
  // Asks about a list of hardware names, whereas `changeDNSWithServers` takes a single one.
  void currentDNSWithHardware(std::vector<std::string> hardware, std::function<void(DNSServers)> completion) override {
    caller_.call(kCurrentDNS, std::move(completion), hardware);
  }
  void changeDNSWithServers(std::vector<std::string> servers, std::string hardware,
                            std::function<void(bool)> completion) override {
    // Servers come before hardware, as in the selector; sending them the other way round would put
    // a string where the serving method expects a list.
    caller_.call(kChangeDNS, std::move(completion), servers, hardware);
  }
  void removeUninstallerWithCompletion(std::function<void()> completion) override {
    caller_.call(kRemoveUninstaller, std::move(completion));
  }

  void firewallStateWithCompletion(FirewallCompletion completion) override {
    caller_.call(kFirewallState, std::move(completion));
  }
  void firewallEnable(bool enable, FirewallCompletion completion) override {
    caller_.call(kFirewallEnable, std::move(completion), enable);
  }
  void firewallActivateWithRulesPath(std::string rulesPath, bool validate, FirewallCompletion completion) override {
    caller_.call(kFirewallActivate, std::move(completion), rulesPath, validate);
  }
  void firewallDeactivateWithCompletion(FirewallCompletion completion) override {
    caller_.call(kFirewallDeactivate, std::move(completion));
  }
  void firewallRulesSaveWithCompletion(std::function<void(bool)> completion) override {
    // The reply here is a flag alone; the other firewall requests can also bring back a remote
    // error.
    caller_.call(kFirewallRulesSave, std::move(completion));
  }
  void firewallRulesRestoreWithCompletion(FirewallCompletion completion) override {
    caller_.call(kFirewallRulesRestore, std::move(completion));
  }

  void connectWithType(HiveVPNType type, std::string ovpnPath, std::string configPath, std::string credentialsPath,
                       OpenVPNCompletion completion) override {
    // `type` is an enumeration over a 64-bit integer, so `openVPN` stands for 1. The three paths
    // after it are all strings, and only their order tells them apart.
    caller_.call(kConnect, std::move(completion), type, ovpnPath, configPath, credentialsPath);
  }
  void disconnectWithCompletion(OpenVPNCompletion completion) override {
    caller_.call(kDisconnect, std::move(completion));
  }
  void isConnectedWithCompletion(std::function<void(bool)> completion) override {
    caller_.call(kIsConnected, std::move(completion));
  }

  void ikev2PrepareWithServer(std::string server, std::string identifier, std::string username, std::string password,
                              std::string authority, IKEv2Completion completion) override {
    // Five strings in a row: the compiler cannot notice two that are swapped, so the order must be
    // checked against the selector by hand. `ikev2StartWithServer` sends the same five in the same
    // order.
    caller_.call(kIKEv2Prepare, std::move(completion), server, identifier, username, password, authority);
  }
  void ikev2StartWithServer(std::string server, std::string identifier, std::string username, std::string password,
                            std::string authority, IKEv2Completion completion) override {
    caller_.call(kIKEv2Start, std::move(completion), server, identifier, username, password, authority);
  }
  void ikev2StopWithCompletion(IKEv2Completion completion) override {
    caller_.call(kIKEv2Stop, std::move(completion));
  }

 private:
  RemoteCaller caller_;
};

}  // namespace

ipc::Interface hiveInterface() { return describeInterface("IntercommHiveType", methods()); }

// Takes the parts rather than an `IntercommHiveType`, so each table entry reaches its method
// through `PartOf`. The shared pointer is moved into the exporter.
std::shared_ptr<ipc::ExportedObject> exportHive(std::shared_ptr<IntercommHiveParts> hive) {
  return makeExporter(std::move(hive), methods());
}

// The result has the full hive type, so a caller can use it as if the hive were local, apart from
// replies arriving through completions and errors going to `onError`.
std::shared_ptr<IntercommHiveType> hiveProxy(std::shared_ptr<ipc::Connection> connection, ProxyErrorHandler onError) {
  return std::make_shared<HiveProxy>(RemoteCaller(std::move(connection), std::move(onError)));
}

}  // namespace vessora::intercomm
