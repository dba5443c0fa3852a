#include "helpers/daemon/helper_removal.h"

#include <string>
#include <vector>

#include "platform/system/command_runner.h"

namespace vessora::helpers {

void removeInstalledHelper(const ToolTable& tools, std::string_view label, const std::filesystem::path& systemRoot) {
  const std::string name(label);
  const std::string plist = (systemRoot / "Library/LaunchDaemons" / (name + ".plist")).string();
  const std::string executable = (systemRoot / "Library/PrivilegedHelperTools" / name).string();
  const std::string unit = (systemRoot / "etc/systemd/system" / (name + ".service")).string();
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{tools.launchctl, "unload", plist},
                                                    std::vector<std::string>{tools.rm, plist},
                                                    std::vector<std::string>{tools.rm, executable},
                                                    std::vector<std::string>{tools.rm, unit}}) {
    system::runCommand(tools.sudo, arguments);
  }
}

}  // namespace vessora::helpers
