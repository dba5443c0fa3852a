#include "helpers/daemon/helper_removal.h"

#include <string>
#include <vector>

#include "platform/system/command_runner.h"

namespace vessora::helpers {

void removeInstalledHelper(const ToolTable& tools, std::string_view label) {
  const std::string plist = "/Library/LaunchDaemons/" + std::string(label) + ".plist";
  const std::string executable = "/Library/PrivilegedHelperTools/" + std::string(label);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{tools.launchctl, "unload", plist},
                                                    std::vector<std::string>{tools.rm, plist},
                                                    std::vector<std::string>{tools.rm, executable}}) {
    system::runCommand(tools.sudo, arguments);
  }
}

}  // namespace vessora::helpers
