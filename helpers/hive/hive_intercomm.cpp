/*
 * Serves one connection by making its four parts on demand and passing their messages on to the
 * application's client. Each part is given the environment and a weak reference back to this
 * object. The client pointer is guarded by a mutex, so messages may come from other threads than
 * setClient; the part pointers have no lock and rely on the connection's queue.
 */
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
    // Copied under the lock but called after its release, so a slow client cannot hold up
    // setClient; the copy also keeps the client alive if it is replaced meanwhile.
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

void HiveIntercomm::openVPNEnded(int status) {
  std::shared_ptr<IntercommConsoleClientType> client;
  {
    MutexLock lock(clientMutex_);
    client = client_;
  }
  if (client) client->openVPNEndedWithStatus(status, [] {});
}

IntercommSystemType& HiveIntercomm::system() {
  // A shared reference would form a cycle, as this object owns the part. weak_from_this() is empty
  // unless a shared_ptr already owns the object.
  if (!intercommSystem_) intercommSystem_ = std::make_shared<IntercommSystem>(weak_from_this(), environment_);
  return *intercommSystem_;
}

IntercommFirewallType& HiveIntercomm::firewall() {
  if (!intercommFirewall_) intercommFirewall_ = std::make_shared<IntercommFirewall>(weak_from_this(), environment_);
  return *intercommFirewall_;
}

IntercommOpenVPNType& HiveIntercomm::openVPN() {
  if (!intercommOpenVPN_) intercommOpenVPN_ = std::make_shared<IntercommOpenVPN>(weak_from_this(), environment_);
  return *intercommOpenVPN_;
}

IntercommIKEv2Type& HiveIntercomm::ikev2() {
  if (!intercommIKEv2_) intercommIKEv2_ = std::make_shared<IntercommIKEv2>(weak_from_this(), environment_);
  return *intercommIKEv2_;
}

}  // namespace vessora
