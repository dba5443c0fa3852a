/*
 * Runs the bundle's installer through a prompt program and turns its exit status and JSON output
 * into a result. Checks go from the outside in: the prompt program must be configured and
 * executable, the command must yield a status, the status must be 0, and the output must name the
 * requested helper.
 */
#include "platform/system/privileged_installer.h"

#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/system/authorizer.h"
#include "platform/system/command_runner.h"

namespace vessora::system {

std::vector<std::string> PrivilegedInstaller::commandLine(const std::vector<std::string>& arguments) const {
  std::vector<std::string> line = prompt_;
  line.push_back(installer_.string());
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

Result<HelperVersions> PrivilegedInstaller::install(const std::string& label) const {
  if (prompt_.empty()) return AuthorizationError::unavailable;
  // Without the prompt program nothing asks the person anything, and the
  // interface only says the helpers are missing: say why where a person who
  // started the program from a terminal sees it.
  if (::access(prompt_.front().c_str(), X_OK) != 0) {
    std::cerr << "VessoraVPN: the helpers cannot be installed: " << prompt_.front()
              << " is missing (polkit's pkexec; scripts/setup --runtime installs it)\n";
    return AuthorizationError::unavailable;
  }
  const auto line = commandLine({"install", label});
  const CommandResult answer = runCommand(line.front(), {line.begin() + 1, line.end()});
  if (!answer.status) return AuthorizationError::unavailable;
  if (*answer.status == 126) return AuthorizationError::canceled;
  if (*answer.status == 127) return AuthorizationError::denied;
  if (*answer.status != 0) {
    return PrivilegedInstallError{answer.error.empty() ? "the installer failed" : answer.error};
  }
  // With exceptions off, a parse failure gives a discarded value, which is not an object and so is
  // refused on the next line.
  const auto versions = nlohmann::json::parse(answer.output, nullptr, false);
  if (!versions.is_object()) return PrivilegedInstallError{"the installer's answer is not understood"};
  auto text = [&](const char* key) {
    return versions.contains(key) && versions[key].is_string() ? versions[key].get<std::string>() : std::string();
  };
  // A missing or non-string identifier reads as empty, so it does not match a helper's label
  // either.
  if (text("identifier") != label) return PrivilegedInstallError{"the installer installed something else"};
  // Absent version strings stay empty here; the defaults of readHelperVersions do not apply.
  return HelperVersions{label, text("shortVersion"), text("bundleVersion")};
}

}  // namespace vessora::system
