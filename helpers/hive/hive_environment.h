#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/daemon/helper_removal.h"
#include "helpers/daemon/helper_settings.h"
#include "helpers/hive/caller_file.h"
#include "helpers/hive/hive_folder.h"
#include "helpers/hive/open_vpn_record.h"
#include "platform/system/command_runner.h"

namespace vessora::hive {
class FilterHolder;
class IKEDaemons;
}

namespace vessora {

// What one connection's parts work with: the deployment's settings as they
// apply to the application process that connected.
struct HiveEnvironment {
  helpers::ToolTable tools;
  // The daemon runs as root already: a tool that needs root starts
  // directly, since sudo in front only adds its own start-up.
  bool runsAsRoot = false;
  // Where the helpers are installed, for removing the uninstaller.
  helpers::InstalledHelpers installed;
  // The one OpenVPN program of the installation root may run.
  std::optional<std::filesystem::path> openVPNProgram;
  // Where the connected caller hands the hive its files.
  hive::CallerFolders callerFolders;
  // The connected application process.
  pid_t callerProcess = 0;
  // Where those files are copied before root's tools read them.
  std::shared_ptr<const hive::HiveFolder> folder;
  // Where the daemon notes the OpenVPN it runs; none keeps no note.
  std::shared_ptr<hive::OpenVPNRecord> openVPNRecord;
  // Where the daemon notes who holds the packet filter; none keeps no note.
  std::shared_ptr<hive::FilterHolder> filterHolder;
  // Where each connection gets an IKE daemon of its own; none runs no IKEv2
  // tunnel.
  std::shared_ptr<hive::IKEDaemons> ikeDaemons;
  // Ready once what hives killed before this one left running has ended
  // (see awaitLeftovers); none when there is nothing to wait for.
  std::shared_future<void> leftoversEnded;
  // The certificate authorities an IKEv2 server may chain to when the
  // application names none.
  std::filesystem::path trustStore;
  helpers::SystemVersion systemVersion;
  // How long any tool may run before it is ended and the request answered
  // as failed: a tool stuck on something a user holds must not stall every
  // later request of the connection.
  std::chrono::milliseconds toolTimeLimit{20'000};
  // The information property list the daemon carries.
  std::string_view infoPlist;
  // The daemon's own standard output.
  std::function<void(const std::string&)> log;

  // Runs `tool` with `arguments` as root, through sudo unless the daemon is
  // root itself; the tool's own argument vector is the same either way.
  system::CommandResult runAsRoot(const std::string& tool, std::vector<std::string> arguments) const;
  // Waits, before a tunnel starts, until what earlier hives left running has
  // ended: an orphaned tunnel would fight the new one over the routes and
  // the tunnel device, and its sweep over its note and folder.
  void awaitLeftovers() const;
};

}  // namespace vessora
