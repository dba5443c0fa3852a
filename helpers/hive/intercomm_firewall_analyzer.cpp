/*
 * Turns pfctl's outcome and text into a state or a numbered error by searching for fixed phrases,
 * so the answers depend on pfctl's exact wording.
 */
#include "helpers/hive/intercomm_firewall_analyzer.h"

#include "intercomm/intercomm_services.h"

namespace vessora {

Result<bool> IntercommFirewallAnalyzer::analizeStatus(bool successed, std::string_view log) {
  if (!successed) return intercomm::hiveError(5000);
  return log.find("Status: Enabled for") != std::string_view::npos;
}

std::optional<ipc::RemoteError> IntercommFirewallAnalyzer::analizeEnable(bool operation, std::string_view log) {
  // The phrase stops before "enabled" or "disabled", so `operation` alone chooses the code.
  if (log.find("pfctl: pf already") == std::string_view::npos) return std::nullopt;
  return intercomm::hiveError(operation ? intercomm::kHiveFilterAlreadyEnabled
                                        : intercomm::kHiveFilterAlreadyDisabled);
}

}  // namespace vessora
