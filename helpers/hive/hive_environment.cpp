/*
 * Starts tools as root under one time limit and waits for what earlier hives left running.
 */
#include "helpers/hive/hive_environment.h"

#include <utility>

namespace vessora {

system::CommandResult HiveEnvironment::runAsRoot(const std::string& tool, std::vector<std::string> arguments) const {
  if (runsAsRoot) return system::runCommand(tool, arguments, toolTimeLimit);
  arguments.insert(arguments.begin(), tool);
  return system::runCommand(tools.sudo, arguments, toolTimeLimit);
}

void HiveEnvironment::awaitLeftovers() const {
  // Waiting on a future without shared state is undefined, so an unset one returns at once.
  if (leftoversEnded.valid()) leftoversEnded.wait();
}

}  // namespace vessora
