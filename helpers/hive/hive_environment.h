#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/daemon/helper_settings.h"

namespace vessora {

// What one connection's parts work with: the deployment's settings as they
// apply to the application process that connected.
struct HiveEnvironment {
  helpers::ToolTable tools;
  // The verified application's bundle contents folder; OpenVPN programs
  // inside it may be run.
  std::optional<std::filesystem::path> applicationContents;
  std::optional<std::filesystem::path> openVPNProgram;
  std::vector<std::filesystem::path> rulesFolders;
  std::filesystem::path temporaryFolder = "/tmp";
  helpers::SystemVersion systemVersion;
  // The information property list the daemon carries.
  std::string_view infoPlist;
  // The daemon's own standard output.
  std::function<void(const std::string&)> log;
};

}  // namespace vessora
