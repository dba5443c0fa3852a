/*
 * Answers firewall requests by running pfctl as root and turning its exit status and texts into a
 * completion call. Most requests also send pfctl's output to the connected console. Loading rules
 * ends in `activate`, reached with a private copy of the caller's file or with the text saved
 * earlier in `rules_`, which the mutex guards. Enabling the filter or asking to load a rule file
 * records the caller as holder, and a disable that leaves the filter off clears that record.
 */
#include "helpers/hive/intercomm_firewall.h"

#include <utility>

#include "helpers/hive/filter_holder.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "helpers/hive/intercomm_firewall_analyzer.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/thread_annotations.h"
#include "platform/system/command_runner.h"

namespace vessora {

namespace {
constexpr std::size_t kMaxRulesSize = 1024 * 1024;
}  // namespace

struct IntercommFirewall::Outcome {
  system::CommandResult result;
  bool succeeded() const { return !result.failed(); }
};

IntercommFirewall::Outcome IntercommFirewall::pfctl(std::vector<std::string> arguments) const {
  return {environment_.runAsRoot(environment_.tools.pfctl, std::move(arguments))};
}

// The connection is held weakly; once it is gone the text is dropped and the request goes on.
void IntercommFirewall::console(const std::string& message) const {
  if (auto client = client_.lock()) client->console(message);
}

void IntercommFirewall::consoleOutputs(const Outcome& outcome) const {
  console("stdout: " + outcome.result.output);
  console("stderror: " + outcome.result.error);
}

void IntercommFirewall::noteHolder(bool holds) const {
  if (!environment_.filterHolder) return;
  if (holds) {
    environment_.filterHolder->note(environment_.callerFolders.caller, environment_.callerProcess);
  } else {
    environment_.filterHolder->forget();
  }
}

void IntercommFirewall::firewallStateWithCompletion(FirewallCompletion completion) {
  const Outcome outcome = pfctl({"-s", "info"});
  consoleOutputs(outcome);
  auto status = IntercommFirewallAnalyzer::analizeStatus(outcome.succeeded(), outcome.result.output);
  if (status) {
    completion(*status, std::nullopt);
  } else {
    // Reading the error as a RemoteError without a check relies on `analizeStatus` failing with no
    // other kind.
    completion(false, *status.error().as<ipc::RemoteError>());
  }
}

void IntercommFirewall::firewallEnable(bool enable, FirewallCompletion completion) {
  // The application that puts the filter on, or its rules in place, is the
  // one whose quit may lift it, should this hive be gone by then.
  if (enable) noteHolder(true);
  // The holder is noted before this run, so an enable that fails still leaves the note.
  const Outcome outcome = pfctl({enable ? "-e" : "-d"});
  consoleOutputs(outcome);
  // Success and error are separate parts of the reply: exit 0 with "pf already disabled" gives
  // true together with error 5101. A disable that fails for another reason has neither, and the
  // holder stays.
  const auto error = IntercommFirewallAnalyzer::analizeEnable(enable, outcome.result.error);
  // Off, the filter holds no one: a later hive has nothing to lift.
  if (!enable && (outcome.succeeded() || error)) noteHolder(false);
  completion(outcome.succeeded(), error);
}

void IntercommFirewall::firewallActivateWithRulesPath(std::string rulesPath, bool validate,
                                                      FirewallCompletion completion) {
  console("firewallActivate");
  // Noted before the path is looked at, so a refused path counts as well.
  noteHolder(true);
  auto path = hive::urlPath(rulesPath);
  if (!path) return completion(false, intercomm::hiveError(5102));
  // Root's pfctl opens the file by path and echoes its lines in its errors:
  // it loads our own copy of a rule file the caller owns, never a file it
  // names.
  auto copy = hive::copyCallerFile(*path, environment_.callerFolders, *environment_.folder, kMaxRulesSize);
  if (!copy) {
    if (environment_.log) environment_.log("rule file refused: " + copy.error().description());
    return completion(false, intercomm::hiveError(5102));
  }
  // `copy` has to live until this returns, because pfctl opens the file by its path.
  activate((*copy)->path(), validate, completion);
}

void IntercommFirewall::activate(const std::string& path, bool validate, const FirewallCompletion& completion) const {
  console(std::string("firewallActivate: ") + (validate ? "true" : "false"));
  std::vector<std::string> arguments = {"-f", path};
  // With -n pfctl parses the rules without loading them; the command becomes -n -f path.
  if (validate) arguments.insert(arguments.begin(), "-n");
  const Outcome outcome = pfctl(arguments);
  consoleOutputs(outcome);
  // No error code goes with a failed load; false and the console texts are all the caller gets.
  completion(outcome.succeeded(), std::nullopt);
}

void IntercommFirewall::firewallDeactivateWithCompletion(FirewallCompletion completion) {
  // This flushes the filter's contents but does not switch it off, so the holder note is left
  // alone.
  completion(pfctl({"-F", "all"}).succeeded(), std::nullopt);
}

void IntercommFirewall::firewallRulesSaveWithCompletion(std::function<void(bool)> completion) {
  const Outcome outcome = pfctl({"-s", "rules"});
  // A failed query keeps the rules saved before, so they can still be restored.
  if (outcome.succeeded()) {
    MutexLock lock(mutex_);
    rules_ = outcome.result.output;
  }
  completion(outcome.succeeded());
}

void IntercommFirewall::firewallRulesRestoreWithCompletion(FirewallCompletion completion) {
  // Copied out under the lock so that the mutex is not held while pfctl runs.
  std::optional<std::string> rules;
  {
    MutexLock lock(mutex_);
    rules = rules_;
  }
  // With nothing saved the request fails before any console text is sent.
  if (!rules) return completion(false, std::nullopt);
  console("firewallActivate");
  const auto copy = environment_.folder->keep(*rules);
  if (!copy) return completion(false, std::nullopt);
  activate(copy->path(), false, completion);
}

}  // namespace vessora
