#include <csignal>
#include <memory>

#include "launcher/launcher_delegate.h"
#include "launcher/system_launcher_services.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/signal_watch.h"
#include "platform/system/bundle.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/session_bus_name.h"

int main() {
  using namespace vessora;
  // Logging out ends the launcher with the session.
  dispatch::stopMainRunLoopOnSignals({SIGINT, SIGTERM, SIGHUP});
  // One launcher per login; the application finds it by this name.
  auto name = system::SessionBusName::claim(std::string(system::kLauncherIdentifier), {});
  if (!name && name.error().is(system::SessionBusNameError::ownedElsewhere)) return 0;
  auto services = std::make_shared<SystemLauncherServices>();
  LauncherDelegate delegate(services, system::Bundle::main()->bundlePath());
  delegate.applicationDidFinishLaunching();
  dispatch::MainRunLoop::run();
  return 0;
}
