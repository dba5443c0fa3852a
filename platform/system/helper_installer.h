#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/system/helper_versions.h"

namespace vessora::system {

class HelperService;

// Why a helper was not installed or removed; the text names the file or step.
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
// share go to etc/vessora/helpers.json and the bundle's polkit action to
// usr/share/polkit-1/actions/. The socket folder is made root's and
// reachable only by the users allowed to use the VPN, and the helper is
// started by the system's service manager. Runs as root, from our
// privileged installer program only.
//
// Root copies programs another user could have written only if it checks
// where they come from: the bundle and every folder above it must be
// root's and not writable by others, the helper is checked and copied from
// one open file, and every folder written to is root's (one that exists
// with another owner, or is a link, refuses the install).
class HelperInstaller {
 public:
  struct Options {
    std::filesystem::path bundle;
    std::filesystem::path systemRoot = "/";
    std::filesystem::path socketRoot = "/run/vessora";
    // The program the helpers admit; empty means the bundle's application.
    std::filesystem::path application;
    // Who besides root may talk to the helpers: the installing user, and
    // the members of this group (a name), which also owns the socket folder.
    uid_t allowedUser = 0;
    std::optional<std::string> allowedGroup;
    // Further helper settings (a JSON object), such as the tool table.
    std::string extraSettings = "{}";
  };

  HelperInstaller(Options options, std::shared_ptr<HelperService> service);

  // Installs the helper `label` in place of any installed one and starts
  // it. Returns the versions the installed helper carries.
  Result<HelperVersions> install(const std::string& label);
  // Stops both helpers and removes every file the installs wrote and every
  // folder they made that is empty again; nothing else.
  Result<Void> removeAll();
  // After an update replaced the bundle: each installed helper's service
  // that the bundle's own program keeps running is started again from the
  // bundle as it is now, so none runs a program the update removed. The
  // installed helpers themselves stay as they are.
  Result<Void> renewServices();

  // Where an installed helper's files go.
  std::filesystem::path executablePath(const std::string& label) const;
  std::filesystem::path descriptionPath(const std::string& label) const;
  std::filesystem::path unitPath(const std::string& label) const;
  std::filesystem::path settingsPath() const;
  std::filesystem::path policyPath() const;
  // The folders the installs made, kept for removeAll.
  std::filesystem::path manifestPath() const;

  // The hardened systemd unit that runs `arguments` (the installed program
  // first), granting what the helper `label` does: the uninstaller removes
  // installed files; any other helper is served the hive's grants.
  std::string systemdUnit(const std::string& label, const std::vector<std::string>& arguments) const;

 private:
  Result<Void> writeSettings(int folder) const;
  void removeSupervisorFiles() const;
  Result<Void> installPolicy(std::vector<std::filesystem::path>& made) const;
  Result<Void> prepareSocketFolder(std::vector<std::filesystem::path>& made) const;
  Result<Void> noteMadeFolders(const std::vector<std::filesystem::path>& made) const;
  std::filesystem::path application() const;
  // The labels of the helpers installed now.
  std::vector<std::string> installedLabels() const;
  std::vector<std::string> helperArguments(const std::string& label) const;

  Options options_;
  std::shared_ptr<HelperService> service_;
};

// The helper whose one job is removing the installed hive.
inline constexpr const char* kUninstallerLabel = "io.vessora.main.uninstaller";
// The polkit action that allows installing and removing the helpers.
inline constexpr const char* kInstallHelperRight = "io.vessora.main.install-helper";
// Where in a bundle the privileged installer program and the action's
// description lie; the description names the program as "@INSTALLER@".
inline constexpr const char* kInstallerProgram = "Contents/MacOS/io.vessora.main.installer";
inline constexpr const char* kPolicyResource = "Contents/Resources/io.vessora.main.policy";
inline constexpr const char* kPolicyProgramMark = "@INSTALLER@";

}  // namespace vessora::system
