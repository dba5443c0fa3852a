#include "helpers/daemon/helper_daemon.h"

#include <grp.h>
#include <systemd/sd-daemon.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <vector>

#include "platform/base/diagnostics.h"
#include "platform/base/printable_text.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/ipc/listener.h"

namespace vessora::helpers {

Result<std::optional<gid_t>> allowedGroupId(const HelperSettings& settings) {
  if (!settings.allowedGroup) return std::optional<gid_t>();
  std::vector<char> buffer(64 * 1024);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(settings.allowedGroup->c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return AdmissionError{"allowedGroup \"" + *settings.allowedGroup + "\" is not a group of this system"};
  }
  return std::optional<gid_t>(found->gr_gid);
}

Result<ipc::PeerRequirement> applicationRequirement(const HelperSettings& settings) {
  auto group = allowedGroupId(settings);
  if (!group) return group.error();
  ipc::PeerRequirement requirement;
  if (settings.allowedUser) requirement.users.push_back(*settings.allowedUser);
  if (*group) requirement.groups.push_back(**group);
  // The installed application only, as the second gate.
  requirement.executables.push_back(settings.application);
  return requirement;
}

Result<std::shared_ptr<ipc::Listener>> listenForApplication(const std::string& serviceName,
                                                            const HelperSettings& settings) {
  auto requirement = applicationRequirement(settings);
  if (!requirement) return requirement.error();
  ipc::Listener::Options options;
  // Admitted by user alone, the socket belongs to that user and no one
  // else may open it, so the peer checks are not the only gate.
  if (!requirement->groups.empty()) {
    options.socketGroup = requirement->groups.front();
  } else {
    options.socketOwner = settings.allowedUser.value_or(0);
  }
  return ipc::Listener::forService(settings.socketRoot, serviceName, std::move(requirement).value(), options);
}

void stopListening(const std::shared_ptr<ipc::Listener>& listener) {
  if (!listener) return;
  listener->invalidate();
  listener->invalidateAcceptedConnections(std::chrono::seconds(1));
}

int runHelper(int argc, char** argv, const std::string& serviceName,
              const std::function<bool(const HelperSettings&)>& start, const std::function<void()>& stop) {
  // Nothing of the folder it was started from (an installer's, a person's
  // clone): a core dump, the children and the files they make land in "/".
  std::error_code unknown;
  const std::filesystem::path startedIn = std::filesystem::current_path(unknown);
  if (::chdir("/") != 0) {
    writeLogLine(stderr, serviceName + ": not starting: cannot change to the root folder");
    return 1;
  }
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM});
  diagnostics::setSink([](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    writeLogLine(stderr, std::string(subsystem) + ": " + std::string(text));
  });
  auto settings = HelperSettings::fromArguments(argc, argv, startedIn);
  if (!settings) {
    writeLogLine(stderr, serviceName + ": " + settings.error().description());
    return 1;
  }
  if (auto folder = ipc::prepareSocketFolder(settings->socketRoot); !folder) {
    writeLogLine(stderr, serviceName + ": not starting: " + folder.error().description());
    return 1;
  }
  if (auto requirement = applicationRequirement(*settings); !requirement) {
    writeLogLine(stderr, serviceName + ": not starting: " + requirement.error().description());
    return 1;
  }
  if (!start(*settings)) {
    writeLogLine(stderr, serviceName + ": cannot listen under " + settings->socketRoot.string());
    if (stop) stop();
    return 1;
  }
  writeLogLine(stdout, serviceName + " ready");
  // Under systemd the unit is of type notify: its start ends here, once the
  // socket listens. Elsewhere there is no one to tell and this does nothing.
  ::sd_notify(0, "READY=1");
  dispatch::MainRunLoop::run();
  if (stop) stop();
  return 0;
}

}  // namespace vessora::helpers
