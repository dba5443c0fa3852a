#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/system/helper_versions.h"

namespace vessora::system {

// Why the privileged installer did not install: its own one-line reason.
struct PrivilegedInstallError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const PrivilegedInstallError&) const = default;
};

// The application's side of installing helpers: it never runs as root
// itself but asks the prompt program (pkexec) to run the bundle's installer
// program as root for one helper. The installer's versions answer arrives
// on its standard output; pkexec's own refusals (126 dismissed, 127 not
// allowed) and the installer's reasons arrive as failures.
class PrivilegedInstaller {
 public:
  // `prompt`: the prompt program (an absolute path) and its leading
  // arguments; `installer`: the installer program in the bundle.
  PrivilegedInstaller(std::vector<std::string> prompt, std::filesystem::path installer)
      : prompt_(std::move(prompt)), installer_(std::move(installer)) {}

  Result<HelperVersions> install(const std::string& label) const;

  // The command line that runs the installer with `arguments` as root.
  std::vector<std::string> commandLine(const std::vector<std::string>& arguments) const;

 private:
  std::vector<std::string> prompt_;
  std::filesystem::path installer_;
};

}  // namespace vessora::system
