#pragma once

#include <memory>

#include "helpers/hive/hive_environment.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "intercomm/intercomm_hive_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

class IntercommConsoleClientType;
class IntercommFirewall;
class IntercommIKEv2;
class IntercommOpenVPN;
class IntercommSystem;

// The object one connection exports: it hands each request to the part
// that serves it, making the part on first use. All state of the
// connection lives here and ends with it.
class HiveIntercomm final : public IntercommHiveType,
                            public HiveIntercommConsole,
                            public std::enable_shared_from_this<HiveIntercomm> {
 public:
  explicit HiveIntercomm(HiveEnvironment environment);
  // Interrupts an OpenVPN child this connection still holds.
  ~HiveIntercomm() override;

  void setClient(std::shared_ptr<IntercommConsoleClientType> client);
  void console(const std::string& message) override;
  void ikev2Status(IKEv2Status status, IKEv2DownReason reason) override;

  void updateRequiredWithShort(std::string shortVersion, std::string bundleVersion,
                               std::function<void(bool)> completion) override;
  void versionWithCompletion(std::function<void(std::string, std::string)> completion) override;
  void pingWithCompletion(std::function<void()> completion) override;
  void ifconfigWithCompletion(std::function<void(std::string)> completion) override;
  void hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> completion) override;
  void resolveDNSWithName(std::string name, std::function<void(std::string)> completion) override;
  void flushDNSWithCompletion(std::function<void(bool)> completion) override;
  void currentDNSWithHardware(std::vector<std::string> hardware, std::function<void(DNSServers)> completion) override;
  void changeDNSWithServers(std::vector<std::string> servers, std::string hardware,
                            std::function<void(bool)> completion) override;
  void removeUninstallerWithCompletion(std::function<void()> completion) override;

  void firewallStateWithCompletion(FirewallCompletion completion) override;
  void firewallEnable(bool enable, FirewallCompletion completion) override;
  void firewallActivateWithRulesPath(std::string rulesPath, bool validate, FirewallCompletion completion) override;
  void firewallDeactivateWithCompletion(FirewallCompletion completion) override;
  void firewallRulesSaveWithCompletion(std::function<void(bool)> completion) override;
  void firewallRulesRestoreWithCompletion(FirewallCompletion completion) override;

  void connectWithType(HiveVPNType type, std::string ovpnPath, std::string configPath, std::string credentialsPath,
                       OpenVPNCompletion completion) override;
  void disconnectWithCompletion(OpenVPNCompletion completion) override;
  void isConnectedWithCompletion(std::function<void(bool)> completion) override;

  void ikev2StartWithServer(std::string server, std::string identifier, std::string username, std::string password,
                            std::string authority, IKEv2Completion completion) override;
  void ikev2StopWithCompletion(IKEv2Completion completion) override;

 private:
  IntercommSystem& intercommSystem();
  IntercommFirewall& intercommFirewall();
  IntercommOpenVPNType& intercommOpenVPN();
  IntercommIKEv2& intercommIKEv2();

  HiveEnvironment environment_;
  Mutex clientMutex_;
  std::shared_ptr<IntercommConsoleClientType> client_ VESSORA_GUARDED_BY(clientMutex_);
  // Made and used on the connection's queue only.
  std::shared_ptr<IntercommOpenVPN> intercommOpenVPN_;
  std::shared_ptr<IntercommSystem> intercommSystem_;
  std::shared_ptr<IntercommFirewall> intercommFirewall_;
  std::shared_ptr<IntercommIKEv2> intercommIKEv2_;
};

}  // namespace vessora
