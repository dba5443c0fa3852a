#include "app/launcher_notice.h"

#include <unistd.h>

#include "platform/base/diagnostics.h"
#include "platform/system/distributed_notification_center.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/running_applications.h"

namespace vessora {

void tellLauncherApplicationStarted(const std::filesystem::path& applicationBundle) {
  if (system::runningProcesses(system::launcherExecutable(applicationBundle), ::getuid()).empty()) return;
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  const auto posted = center ? (*center)->post(system::kApplicationStartedNotification) : Result<Void>(center.error());
  if (const auto* error = posted.errorIfPresent()) {
    diagnostics::report(diagnostics::Level::error, "launcher", error->description());
  }
}

}  // namespace vessora
