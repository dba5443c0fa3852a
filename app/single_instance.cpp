/*
 * Decides at startup whether this process goes on as the application or hands its work to one
 * already running. It first tries to claim the bus name; the kind of failure then chooses between
 * running without the name and forwarding this start's links to the owner.
 */
#include "app/single_instance.h"

#include "platform/appkit/application.h"
#include "platform/base/diagnostics.h"
#include "platform/system/login_item_launcher.h"
#include "platform/system/session_bus_name.h"

namespace vessora {

SingleInstance becomeSingleInstance(const std::vector<std::string>& urls) {
  const std::string name(system::kApplicationIdentifier);
  // The two callbacks serve later starts: their links, or a plain reopen, arrive here and go to
  // the shared application.
  auto claimed = system::SessionBusName::claim(
      name, {[](std::vector<std::string> links) { appkit::Application::shared().openURLs(links); },
             [] { appkit::Application::shared().reopen(); }});
  if (claimed) return {*claimed, false};
  // Only a name owned by someone else means another instance runs. Any other failure, such as a
  // missing bus, must not stop the application from starting.
  if (!claimed.error().is(system::SessionBusNameError::ownedElsewhere)) {
    diagnostics::report(diagnostics::Level::warning, "shell",
                        "running without the single-instance name: " + claimed.error().description());
    return {};
  }
  // A failed forward is only logged. The start still ends below, because the name has an owner and
  // a second instance must not run beside it.
  if (const auto forwarded = system::SessionBusName::forward(name, urls); !forwarded) {
    diagnostics::report(diagnostics::Level::error, "shell",
                        "the running instance did not take this start: " + forwarded.error().description());
  }
  return {nullptr, true};
}

}  // namespace vessora
