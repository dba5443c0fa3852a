#include "app/launcher_notice.h"

#include <future>
#include <optional>
#include <string>

#include "platform/base/diagnostics.h"
#include "platform/system/distributed_notification_center.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/session_bus_name.h"

namespace vessora {
namespace {

// Asked by name on the session bus: a walk over every process costs more
// the more the machine runs.
Result<bool> launcherRuns() { return system::SessionBusName::isOwned(std::string(system::kLauncherIdentifier)); }

// The question askWhetherLauncherRuns began, until the notice takes its
// answer. Never destroyed: a start that ends before lets the thread be.
std::optional<std::future<Result<bool>>>& askedAhead() {
  static auto* asked = new std::optional<std::future<Result<bool>>>;
  return *asked;
}

}  // namespace

void askWhetherLauncherRuns() {
  auto& asked = askedAhead();
  if (!asked) asked = std::async(std::launch::async, launcherRuns);
}

void tellLauncherApplicationStarted() {
  auto& asked = askedAhead();
  const auto runs = asked ? asked->get() : launcherRuns();
  asked.reset();
  if (!runs || !*runs) return;
  auto center = system::DistributedNotificationCenter::connectToSessionBus();
  const auto posted = center ? (*center)->post(system::kApplicationStartedNotification) : Result<Void>(center.error());
  if (const auto* error = posted.errorIfPresent()) {
    diagnostics::report(diagnostics::Level::error, "launcher", error->description());
  }
}

}  // namespace vessora
