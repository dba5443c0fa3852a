#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::helpers {

// Absolute paths of the system tools a helper runs. Nothing is found
// through PATH; tests point the table at recording stand-ins.
struct ToolTable {
  std::string sudo = "/usr/bin/sudo";
  std::string pfctl = "/sbin/pfctl";
  std::string networksetup = "/usr/sbin/networksetup";
  std::string dscacheutil = "/usr/bin/dscacheutil";
  std::string killall = "/usr/bin/killall";
  std::string ifconfig = "/sbin/ifconfig";
  std::string launchctl = "/bin/launchctl";
  std::string systemctl = "/usr/bin/systemctl";
  std::string rm = "/bin/rm";

  // The path of a tool named in a command line; none for an unknown name.
  std::optional<std::string> path(std::string_view name) const;
  std::string* field(std::string_view name);
};

struct SystemVersion {
  int major = 14;
  int minor = 0;
  int patch = 0;
};

// What a deployment sets for a helper daemon, read from a JSON file named on
// its command line; every key is optional and has the default below.
struct HelperSettings {
  // Where the service sockets live; root-owned in real use.
  std::filesystem::path socketRoot = "/run/vessora";
  // Under which the installer put the helpers' files ("/" in real use).
  std::filesystem::path systemRoot = "/";
  // The only program allowed to connect: the installed application.
  std::filesystem::path application = "/Applications/VessoraVPN.app/Contents/MacOS/VessoraVPN";
  // Who besides root may connect ("allowedUser", a uid number, recorded by
  // the installer as the installing user; "allowedGroup", a group name whose
  // members may). With neither only root may.
  std::optional<uid_t> allowedUser;
  std::optional<std::string> allowedGroup;
  ToolTable tools;
  // An OpenVPN program accepted besides the one inside the application.
  std::optional<std::filesystem::path> openVPNProgram;
  // Folders the application writes packet-filter rule files to; a leading
  // "~/" stands for the connected user's home.
  std::vector<std::string> rulesFolders = {"~/.cache/VessoraVPN"};
  // Where the hive keeps its copies of callers' files, each run in a folder
  // of its own; root's alone, and swept of earlier runs' folders at start.
  std::filesystem::path copyFolder = "/run";
  // The IKE daemon the hive runs for IKEv2 tunnels, one of its own each time.
  std::filesystem::path ikeDaemon = "/usr/sbin/charon-systemd";
  // The certificate authorities an IKEv2 server may chain to when the
  // application names none.
  std::filesystem::path trustStore = "/etc/ssl/certs/ca-certificates.crt";
  // How the installer had the helpers run: "systemd" units, or our
  // "supervisor" processes; one helper stops another the same way.
  std::string serviceManager = "supervisor";
  SystemVersion systemVersion;

  static Result<HelperSettings> load(const std::filesystem::path& file);
  // The settings file given as "--settings FILE" (a relative name is taken
  // from `startedIn`), or the defaults.
  static Result<HelperSettings> fromArguments(int argc, char** argv, const std::filesystem::path& startedIn);

  // The rule folders for a connected user, with "~/" expanded.
  std::vector<std::filesystem::path> rulesFoldersFor(uid_t user) const;
};

enum class SettingsError { unreadable, malformed };
std::string describe(SettingsError error);

}  // namespace vessora::helpers
