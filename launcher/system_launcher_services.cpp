/*
 * Answers the launcher's requests through the platform layer: process lookup, session bus notices,
 * application start and the stop of the main run loop. Errors from the bus or the launch are
 * passed on to the caller.
 */
#include "launcher/system_launcher_services.h"

#include <unistd.h>

#include "platform/dispatch/main_run_loop.h"
#include "platform/system/application_launch.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/running_applications.h"

namespace vessora {

bool SystemLauncherServices::isRunning(const std::filesystem::path& executable) {
  // Limited to this user's processes, so another user's running copy does not count.
  return !system::runningProcesses(executable, ::getuid()).empty();
}

Result<Void> SystemLauncherServices::observeApplicationStarted(std::function<void()> handler) {
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  if (!center) return center.error();
  // Held as a member so that the center outlasts this call.
  center_ = *center;
  return center_->addObserver(system::kApplicationStartedNotification, std::move(handler));
}

Result<Void> SystemLauncherServices::launch(const std::filesystem::path& executable) {
  const auto launched = system::launchApplication(executable);
  if (!launched) return launched.error();
  return Void{};
}

void SystemLauncherServices::terminate() { dispatch::MainRunLoop::stop(); }

}  // namespace vessora
