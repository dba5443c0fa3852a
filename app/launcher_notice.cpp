#include "app/launcher_notice.h"

#include "platform/base/diagnostics.h"
#include "platform/system/distributed_notification_center.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/session_bus_name.h"

namespace vessora {

void tellLauncherApplicationStarted() {
  // Asked by name on the session bus: a walk over every process costs more
  // the more the machine runs.
  const auto launcherRuns = system::SessionBusName::isOwned(std::string(system::kLauncherIdentifier));
  if (!launcherRuns || !*launcherRuns) return;
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  const auto posted = center ? (*center)->post(system::kApplicationStartedNotification) : Result<Void>(center.error());
  if (const auto* error = posted.errorIfPresent()) {
    diagnostics::report(diagnostics::Level::error, "launcher", error->description());
  }
}

}  // namespace vessora
