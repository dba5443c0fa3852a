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

// The object one connection exports: the parts that serve its requests,
// each made on first use. All state of the connection lives here and ends
// with it.
class HiveIntercomm final : public IntercommHiveParts,
                            public HiveIntercommConsole,
                            public std::enable_shared_from_this<HiveIntercomm> {
 public:
  explicit HiveIntercomm(HiveEnvironment environment);
  // Interrupts an OpenVPN child this connection still holds.
  ~HiveIntercomm() override;

  void setClient(std::shared_ptr<IntercommConsoleClientType> client);
  void console(const std::string& message) override;
  void ikev2Status(IKEv2Status status, IKEv2DownReason reason) override;
  void openVPNEnded(int status) override;

  IntercommSystemType& system() override;
  IntercommFirewallType& firewall() override;
  IntercommOpenVPNType& openVPN() override;
  IntercommIKEv2Type& ikev2() override;

 private:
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
