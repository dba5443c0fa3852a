#include "launcher/launcher_delegate.h"

#include "platform/base/diagnostics.h"
#include "platform/system/login_item_launcher.h"

namespace vessora {

LauncherDelegate::LauncherDelegate(std::shared_ptr<Services> services, std::filesystem::path launcherBundle)
    : services_(std::move(services)), launcherBundle_(std::move(launcherBundle)) {}

void LauncherDelegate::applicationDidFinishLaunching() {
  const auto application = system::applicationExecutable(launcherBundle_);
  if (services_->isRunning(application)) {
    services_->terminate();
    return;
  }
  // Observing first: an application that starts quickly must not speak
  // before anyone listens.
  // Weakly: the services keep the observer, which must not keep them.
  auto observed = services_->observeApplicationStarted([weak = std::weak_ptr(services_)] {
    if (const auto services = weak.lock()) services->terminate();
  });
  const auto launched = services_->launch(application);
  if (const auto* error = launched.errorIfPresent()) {
    diagnostics::report(diagnostics::Level::error, "launcher", error->description());
  }
  // Without the notice the launcher would wait for ever: having started the
  // application, it has nothing left to do.
  if (const auto* error = observed.errorIfPresent()) {
    diagnostics::report(diagnostics::Level::error, "launcher", error->description());
    services_->terminate();
  }
}

}  // namespace vessora
