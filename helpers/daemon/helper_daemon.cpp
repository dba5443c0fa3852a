#include "helpers/daemon/helper_daemon.h"

#include <csignal>
#include <cstdio>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/ipc/listener.h"

namespace vessora::helpers {

Result<std::shared_ptr<ipc::Listener>> listenForApplication(const std::string& serviceName,
                                                            const HelperSettings& settings) {
  // Only the installed application may talk to a helper that runs as root;
  // any other local process is turned away at connect time.
  return ipc::Listener::forService(settings.socketRoot, serviceName, ipc::PeerRequirement{{}, {settings.application}});
}

int runHelper(int argc, char** argv, const std::string& serviceName,
              const std::function<bool(const HelperSettings&)>& start) {
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM});
  auto settings = HelperSettings::fromArguments(argc, argv);
  if (!settings) {
    std::fprintf(stderr, "%s: %s\n", serviceName.c_str(), settings.error().description().c_str());
    return 1;
  }
  if (!start(*settings)) {
    std::fprintf(stderr, "%s: cannot listen under %s\n", serviceName.c_str(), settings->socketRoot.c_str());
    return 1;
  }
  std::printf("%s ready\n", serviceName.c_str());
  std::fflush(stdout);
  dispatch::MainRunLoop::run();
  return 0;
}

}  // namespace vessora::helpers
