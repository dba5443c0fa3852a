#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/system/helper_versions.h"

namespace vessora::system {

struct Authorization;
class ServiceSupervisor;

// Why a helper was not installed; the text names the file or step.
struct HelperInstallError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const HelperInstallError&) const = default;
};

// Installs the privileged helpers an application bundle carries in
// Contents/Library/LaunchServices/, the way the system blesses a helper:
// the executable goes to Library/PrivilegedHelperTools/ (root's, 0755), its
// daemon description to Library/LaunchDaemons/ and a systemd unit to
// etc/systemd/system/, all under a system root; the settings the helpers
// share go to etc/vessora/helpers.json. The socket folder is made root's
// and reachable only by the users allowed to use the VPN, and the helper is
// started on it by the supervisor. Runs as root.
class HelperInstaller {
 public:
  struct Options {
    std::filesystem::path bundle;
    std::filesystem::path systemRoot = "/";
    std::filesystem::path socketRoot = "/run/vessora";
    // The program the helpers admit: the installed application.
    std::filesystem::path application;
    // Who besides root may talk to the helpers: the installing user, and
    // the members of this group (a name), which also owns the socket folder.
    uid_t allowedUser = 0;
    std::optional<std::string> allowedGroup;
    // Further helper settings (a JSON object), such as the tool table.
    std::string extraSettings = "{}";
  };

  HelperInstaller(Options options, std::shared_ptr<ServiceSupervisor> supervisor);

  // Installs the helper `label` in place of any installed one and starts
  // it; `authorization` must carry the install right. Returns the versions
  // the installed helper carries.
  Result<HelperVersions> install(const std::string& label, const Authorization& authorization);

  // Where an installed helper's files go.
  std::filesystem::path executablePath(const std::string& label) const;
  std::filesystem::path descriptionPath(const std::string& label) const;
  std::filesystem::path unitPath(const std::string& label) const;
  std::filesystem::path settingsPath() const;

 private:
  Result<Void> prepareSocketFolder() const;
  Result<Void> writeSettings() const;

  Options options_;
  std::shared_ptr<ServiceSupervisor> supervisor_;
};

// The right an authorization must carry to install a helper.
inline constexpr const char* kInstallHelperRight = "io.vessora.main.install-helper";

}  // namespace vessora::system
