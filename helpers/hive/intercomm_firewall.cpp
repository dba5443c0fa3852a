#include "helpers/hive/intercomm_firewall.h"

#include <fcntl.h>
#include <unistd.h>

#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "helpers/hive/intercomm_firewall_analyzer.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/uuid.h"
#include "platform/system/command_runner.h"

namespace vessora {

struct IntercommFirewall::Outcome {
  system::CommandResult result;
  bool succeeded() const { return !result.failed(); }
};

IntercommFirewall::Outcome IntercommFirewall::pfctl(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), environment_.tools.pfctl);
  return {system::runCommand(environment_.tools.sudo, arguments)};
}

void IntercommFirewall::console(const std::string& message) const {
  if (auto client = client_.lock()) client->console(message);
}

void IntercommFirewall::consoleOutputs(const Outcome& outcome) const {
  console("stdout: " + outcome.result.output);
  console("stderror: " + outcome.result.error);
}

void IntercommFirewall::firewallStateWithCompletion(FirewallCompletion completion) {
  const Outcome outcome = pfctl({"-s", "info"});
  consoleOutputs(outcome);
  auto status = IntercommFirewallAnalyzer::analizeStatus(outcome.succeeded(), outcome.result.output);
  if (status) {
    completion(*status, std::nullopt);
  } else {
    completion(false, *status.error().as<ipc::RemoteError>());
  }
}

void IntercommFirewall::firewallEnable(bool enable, FirewallCompletion completion) {
  const Outcome outcome = pfctl({enable ? "-e" : "-d"});
  consoleOutputs(outcome);
  completion(outcome.succeeded(), IntercommFirewallAnalyzer::analizeEnable(enable, outcome.result.error));
}

void IntercommFirewall::firewallActivateWithRulesPath(std::string rulesPath, bool validate,
                                                      FirewallCompletion completion) {
  console("firewallActivate");
  auto path = hive::urlPath(rulesPath);
  // Root's pfctl would read any file named here and echo its lines back in
  // its errors; only rule files in the application's own folders are loaded.
  if (!path || !hive::isFileInFolders(*path, environment_.rulesFolders)) {
    return completion(false, intercomm::hiveError(5102));
  }
  activate(*path, validate, completion);
}

void IntercommFirewall::activate(const std::string& path, bool validate, const FirewallCompletion& completion) const {
  console(std::string("firewallActivate: ") + (validate ? "true" : "false"));
  std::vector<std::string> arguments = {"-f", path};
  if (validate) arguments.insert(arguments.begin(), "-n");
  const Outcome outcome = pfctl(arguments);
  consoleOutputs(outcome);
  completion(outcome.succeeded(), std::nullopt);
}

void IntercommFirewall::firewallDeactivateWithCompletion(FirewallCompletion completion) {
  completion(pfctl({"-F", "all"}).succeeded(), std::nullopt);
}

void IntercommFirewall::firewallRulesSaveWithCompletion(std::function<void(bool)> completion) {
  const Outcome outcome = pfctl({"-s", "rules"});
  if (outcome.succeeded()) {
    std::lock_guard lock(mutex_);
    rules_ = outcome.result.output;
  }
  completion(outcome.succeeded());
}

void IntercommFirewall::firewallRulesRestoreWithCompletion(FirewallCompletion completion) {
  std::optional<std::string> rules;
  {
    std::lock_guard lock(mutex_);
    rules = rules_;
  }
  if (!rules) return completion(false, std::nullopt);
  console("firewallActivate");
  // The temporary folder is world-writable: the file is made anew, never
  // through a link someone left there, and readable by root alone.
  const std::filesystem::path file = environment_.temporaryFolder / UUID().string();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return completion(false, std::nullopt);
  const bool written = ::write(fd, rules->data(), rules->size()) == ssize_t(rules->size());
  ::close(fd);
  if (written) {
    activate(file, false, completion);
  } else {
    completion(false, std::nullopt);
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace vessora
