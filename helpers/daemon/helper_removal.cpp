/*
 * Takes an installed helper off the system in a fixed order: its process is stopped, its files are
 * deleted, then systemd rereads its units. The service manager decides only how the process is
 * stopped and whether systemd is told; the same three paths are tried either way.
 */
#include "helpers/daemon/helper_removal.h"

#include <vector>

#include "platform/system/command_runner.h"
#include "platform/system/helper_service.h"

namespace vessora::helpers {

void removeInstalledHelper(const ToolTable& tools, std::string_view label, const InstalledHelpers& where) {
  const std::string name(label);
  const std::string unitName = name + ".service";
  const bool systemd = where.serviceManager == system::SystemdHelperService::kKind;
  if (systemd) {
    // Both run while the unit file still exists; disabling removes the links that would start it
    // at boot.
    system::runCommand(tools.sudo, {tools.systemctl, "stop", unitName});
    system::runCommand(tools.sudo, {tools.systemctl, "disable", unitName});
  } else {
    system::SupervisedHelperService({.runtimeFolder = where.socketRoot}).stop(name);
  }
  const std::string plist = (where.systemRoot / "Library/LaunchDaemons" / (name + ".plist")).string();
  const std::string executable = (where.systemRoot / "Library/PrivilegedHelperTools" / name).string();
  const std::string unit = (where.systemRoot / "etc/systemd/system" / unitName).string();
  for (const std::string& file : {plist, executable, unit}) system::runCommand(tools.sudo, {tools.rm, file});
  if (systemd) system::runCommand(tools.sudo, {tools.systemctl, "daemon-reload"});
}

}  // namespace vessora::helpers
