#include "app/update/updater_coordinator.h"

#include "platform/appkit/application.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

std::shared_ptr<UpdaterCoordinator> UpdaterCoordinator::make(Parts parts) {
  std::shared_ptr<UpdaterCoordinator> coordinator(new UpdaterCoordinator(std::move(parts)));
  // An install chosen for quitting starts once the quit sequence is over.
  coordinator->willTerminate_ = dispatch::NotificationCenter::defaultCenter().addObserver(
      appkit::Application::willTerminateNotification, nullptr, nullptr,
      [weak = std::weak_ptr<UpdaterCoordinator>(coordinator)](const dispatch::Notification&) {
        auto self = weak.lock();
        if (self && self->standartUpdaterController_) self->standartUpdaterController_->applicationWillTerminate();
      });
  return coordinator;
}

UpdaterCoordinator::~UpdaterCoordinator() { dispatch::NotificationCenter::defaultCenter().removeObserver(willTerminate_); }

std::shared_ptr<update::Updater> UpdaterCoordinator::standartUpdaterController() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!standartUpdaterController_ && parts_.makeController) {
    standartUpdaterController_ = parts_.makeController(weak_from_this());
  }
  return standartUpdaterController_;
}

void UpdaterCoordinator::start() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A refusal to start (no key, a feed that is not HTTPS) leaves updates
  // off for this run: the log says why, and a check the person asks for
  // later says it did not succeed.
  auto controller = standartUpdaterController();
  if (!controller) return;
  if (auto started = controller->start(); started.isFailure()) {
    // Without a key the verifier's own complaint (an empty key is no
    // base64) would hide the plain reason.
    const std::string why = parts_.publicKey.empty() ? "the deployment settings name no update key"
                                                     : started.error().description();
    diagnostics::report(diagnostics::Level::info, "update", "updates are off: " + why);
  }
}

void UpdaterCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!route.is(Route::Case::update)) return;
  if (auto controller = standartUpdaterController()) controller->checkForUpdates();
}

void UpdaterCoordinator::finish(bool, const std::function<void()>& completion) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (completion) completion();
}

void UpdaterCoordinator::updaterWillRelaunchApplication() { parts_.post(Route::quit); }

}  // namespace vessora
