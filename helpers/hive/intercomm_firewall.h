#pragma once

#include <memory>
#include <optional>
#include <string>

#include "helpers/hive/hive_environment.h"
#include "intercomm/intercomm_firewall_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

class HiveIntercommConsole;

// The packet-filter part of a connection: every request is one pfctl run
// as root, finished before the reply.
class IntercommFirewall final : public IntercommFirewallType {
 public:
  IntercommFirewall(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment)
      : client_(std::move(client)), environment_(std::move(environment)) {}

  void firewallStateWithCompletion(FirewallCompletion completion) override;
  void firewallEnable(bool enable, FirewallCompletion completion) override;
  void firewallActivateWithRulesPath(std::string rulesPath, bool validate, FirewallCompletion completion) override;
  void firewallDeactivateWithCompletion(FirewallCompletion completion) override;
  void firewallRulesSaveWithCompletion(std::function<void(bool)> completion) override;
  void firewallRulesRestoreWithCompletion(FirewallCompletion completion) override;

 private:
  struct Outcome;
  Outcome pfctl(std::vector<std::string> arguments) const;
  void console(const std::string& message) const;
  void consoleOutputs(const Outcome& outcome) const;
  // Notes the connected application as the filter's holder, or that no
  // one holds it.
  void noteHolder(bool holds) const;
  // Loads (or with `validate` only checks) a rule file the daemon may read.
  void activate(const std::string& path, bool validate, const FirewallCompletion& completion) const;

  std::weak_ptr<HiveIntercommConsole> client_;
  HiveEnvironment environment_;
  Mutex mutex_;
  std::optional<std::string> rules_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
