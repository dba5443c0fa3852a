#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "helpers/daemon/helper_settings.h"

namespace vessora::helpers {

// Where and how the installer put the helpers (from their settings).
struct InstalledHelpers {
  std::filesystem::path systemRoot = "/";
  // Also where the supervisors note their process ids.
  std::filesystem::path socketRoot = "/run/vessora";
  std::string serviceManager = "supervisor";

  static InstalledHelpers of(const HelperSettings& settings) {
    return {settings.systemRoot, settings.socketRoot, settings.serviceManager};
  }
};

// Stops the helper `label` for good (its systemd unit stopped and disabled
// through sudo, or its supervisor ended), then deletes its daemon
// description, its executable and its unit under the system root, each as
// root through sudo, and lets systemd forget the unit. Every step runs
// whatever the one before did: a helper that is half gone is removed the
// rest of the way.
void removeInstalledHelper(const ToolTable& tools, std::string_view label, const InstalledHelpers& where);

}  // namespace vessora::helpers
