/*
 * Declares the packet-filter requests, each answering through a completion rather than a return
 * value.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ipc/value.h"

namespace vessora {

// Packet-filter requests of the hive.
class IntercommFirewallType {
 public:
  using FirewallCompletion = std::function<void(bool, std::optional<ipc::RemoteError>)>;

  virtual ~IntercommFirewallType() = default;

  virtual void firewallStateWithCompletion(FirewallCompletion completion) = 0;
  virtual void firewallEnable(bool enable, FirewallCompletion completion) = 0;
  // Carries the path of the rules, not their text.
  virtual void firewallActivateWithRulesPath(std::string rulesPath, bool validate, FirewallCompletion completion) = 0;
  virtual void firewallDeactivateWithCompletion(FirewallCompletion completion) = 0;
  // Its completion has no error slot, so a failure can be told only by the flag, without a reason.
  virtual void firewallRulesSaveWithCompletion(std::function<void(bool)> completion) = 0;
  virtual void firewallRulesRestoreWithCompletion(FirewallCompletion completion) = 0;
};

}  // namespace vessora
