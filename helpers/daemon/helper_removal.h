#pragma once

#include <filesystem>
#include <string_view>

#include "helpers/daemon/helper_settings.h"

namespace vessora::helpers {

// Unloads the launchd job of the helper `label`, then deletes its property
// list, its executable and its systemd unit under `systemRoot`, each as root
// through sudo. Every step runs whatever the one before did: a helper that
// is half gone is removed the rest of the way.
void removeInstalledHelper(const ToolTable& tools, std::string_view label,
                           const std::filesystem::path& systemRoot = "/");

}  // namespace vessora::helpers
