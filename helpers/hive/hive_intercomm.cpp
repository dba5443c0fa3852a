#include "helpers/hive/hive_intercomm.h"

#include "helpers/hive/intercomm_firewall.h"
#include "helpers/hive/intercomm_ikev2.h"
#include "helpers/hive/intercomm_open_vpn.h"
#include "helpers/hive/intercomm_system.h"
#include "intercomm/intercomm_console_client_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

HiveIntercomm::HiveIntercomm(HiveEnvironment environment) : environment_(std::move(environment)) {}

HiveIntercomm::~HiveIntercomm() {
  // A part never made holds no child: nothing to interrupt.
  if (intercommOpenVPN_) intercommOpenVPN_->disconnectWithCompletion([](auto) {});
}

void HiveIntercomm::setClient(std::shared_ptr<IntercommConsoleClientType> client) {
  MutexLock lock(clientMutex_);
  client_ = std::move(client);
}

void HiveIntercomm::console(const std::string& message) {
  std::shared_ptr<IntercommConsoleClientType> client;
  {
    MutexLock lock(clientMutex_);
    client = client_;
  }
  if (client) client->consoleWithMessage(message, [] {});
}

void HiveIntercomm::ikev2Status(IKEv2Status status, IKEv2DownReason reason) {
  std::shared_ptr<IntercommConsoleClientType> client;
  {
    MutexLock lock(clientMutex_);
    client = client_;
  }
  if (client) client->ikev2StatusWithStatus(static_cast<std::int64_t>(status), static_cast<std::int64_t>(reason), [] {});
}

IntercommSystem& HiveIntercomm::intercommSystem() {
  if (!intercommSystem_) intercommSystem_ = std::make_shared<IntercommSystem>(weak_from_this(), environment_);
  return *intercommSystem_;
}

IntercommFirewall& HiveIntercomm::intercommFirewall() {
  if (!intercommFirewall_) intercommFirewall_ = std::make_shared<IntercommFirewall>(weak_from_this(), environment_);
  return *intercommFirewall_;
}

IntercommIKEv2& HiveIntercomm::intercommIKEv2() {
  if (!intercommIKEv2_) intercommIKEv2_ = std::make_shared<IntercommIKEv2>(weak_from_this(), environment_);
  return *intercommIKEv2_;
}

IntercommOpenVPNType& HiveIntercomm::intercommOpenVPN() {
  if (!intercommOpenVPN_) intercommOpenVPN_ = std::make_shared<IntercommOpenVPN>(weak_from_this(), environment_);
  return *intercommOpenVPN_;
}

void HiveIntercomm::updateRequiredWithShort(std::string s, std::string b, std::function<void(bool)> c) {
  intercommSystem().updateRequiredWithShort(std::move(s), std::move(b), std::move(c));
}
void HiveIntercomm::versionWithCompletion(std::function<void(std::string, std::string)> c) {
  intercommSystem().versionWithCompletion(std::move(c));
}
void HiveIntercomm::pingWithCompletion(std::function<void()> c) { intercommSystem().pingWithCompletion(std::move(c)); }
void HiveIntercomm::ifconfigWithCompletion(std::function<void(std::string)> c) {
  intercommSystem().ifconfigWithCompletion(std::move(c));
}
void HiveIntercomm::hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> c) {
  intercommSystem().hardwarePortsWithCompletion(std::move(c));
}
void HiveIntercomm::resolveDNSWithName(std::string n, std::function<void(std::string)> c) {
  intercommSystem().resolveDNSWithName(std::move(n), std::move(c));
}
void HiveIntercomm::flushDNSWithCompletion(std::function<void(bool)> c) {
  intercommSystem().flushDNSWithCompletion(std::move(c));
}
void HiveIntercomm::currentDNSWithHardware(std::vector<std::string> h, std::function<void(DNSServers)> c) {
  intercommSystem().currentDNSWithHardware(std::move(h), std::move(c));
}
void HiveIntercomm::changeDNSWithServers(std::vector<std::string> s, std::string h, std::function<void(bool)> c) {
  intercommSystem().changeDNSWithServers(std::move(s), std::move(h), std::move(c));
}
void HiveIntercomm::removeUninstallerWithCompletion(std::function<void()> c) {
  intercommSystem().removeUninstallerWithCompletion(std::move(c));
}

void HiveIntercomm::firewallStateWithCompletion(FirewallCompletion c) {
  intercommFirewall().firewallStateWithCompletion(std::move(c));
}
void HiveIntercomm::firewallEnable(bool e, FirewallCompletion c) { intercommFirewall().firewallEnable(e, std::move(c)); }
void HiveIntercomm::firewallActivateWithRulesPath(std::string p, bool v, FirewallCompletion c) {
  intercommFirewall().firewallActivateWithRulesPath(std::move(p), v, std::move(c));
}
void HiveIntercomm::firewallDeactivateWithCompletion(FirewallCompletion c) {
  intercommFirewall().firewallDeactivateWithCompletion(std::move(c));
}
void HiveIntercomm::firewallRulesSaveWithCompletion(std::function<void(bool)> c) {
  intercommFirewall().firewallRulesSaveWithCompletion(std::move(c));
}
void HiveIntercomm::firewallRulesRestoreWithCompletion(FirewallCompletion c) {
  intercommFirewall().firewallRulesRestoreWithCompletion(std::move(c));
}

void HiveIntercomm::connectWithType(HiveVPNType t, std::string o, std::string c, std::string p, OpenVPNCompletion r) {
  intercommOpenVPN().connectWithType(t, std::move(o), std::move(c), std::move(p), std::move(r));
}
void HiveIntercomm::disconnectWithCompletion(OpenVPNCompletion c) {
  intercommOpenVPN().disconnectWithCompletion(std::move(c));
}
void HiveIntercomm::isConnectedWithCompletion(std::function<void(bool)> c) {
  intercommOpenVPN().isConnectedWithCompletion(std::move(c));
}


void HiveIntercomm::ikev2StartWithServer(std::string s, std::string i, std::string u, std::string p, std::string a,
                                         IKEv2Completion c) {
  intercommIKEv2().ikev2StartWithServer(std::move(s), std::move(i), std::move(u), std::move(p), std::move(a),
                                        std::move(c));
}
void HiveIntercomm::ikev2StopWithCompletion(IKEv2Completion c) { intercommIKEv2().ikev2StopWithCompletion(std::move(c)); }

}  // namespace vessora
