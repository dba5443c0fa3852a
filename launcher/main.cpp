#include <csignal>
#include <memory>

#include "launcher/launcher_delegate.h"
#include "launcher/system_launcher_services.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/system/bundle.h"

int main() {
  using namespace vessora;
  // Logging out ends the launcher with the session.
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM, SIGHUP});
  auto services = std::make_shared<SystemLauncherServices>();
  LauncherDelegate delegate(services, system::Bundle::main()->bundlePath());
  delegate.applicationDidFinishLaunching();
  dispatch::MainRunLoop::run();
  return 0;
}
