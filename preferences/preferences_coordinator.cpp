/*
 * Turns a preference route into a visible window: `navigate` builds the window if there is none,
 * selects a pane, then shows, places and activates it. Closing drops the window, so the next route
 * builds a new one.
 */
#include "preferences/preferences_coordinator.h"

#include "platform/appkit/application.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {
namespace {

std::optional<std::string> paneFor(Route::Preference tab) {
  switch (tab) {
    case Route::Preference::account: return "Account";
    case Route::Preference::options: return "General";
    case Route::Preference::protocol: return "Protocol";
    case Route::Preference::logs: return "Support";
  }
  // A tab outside the cases is treated by `navigate` like a route that names no tab.
  return std::nullopt;
}

}  // namespace

void PreferencesCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto tab = route.is(Route::Case::preference) ? route.preferenceTab() : std::nullopt;
  if (!window_) window_ = PreferenceWindowModuleBuilder::build(shared_from_this(), services_(), launch_);
  auto controller = window_->viewController();
  if (auto pane = tab ? paneFor(*tab) : std::nullopt) {
    controller->selectPane(*pane);
  } else if (!controller->activeTabIndex()) {
    // Reached only while no pane is active; an open window keeps its pane when the route names
    // none.
    controller->selectPane(controller->preferencePanes().empty()
                               ? std::string()
                               : controller->preferencePanes().front()->preferencePaneIdentifier().rawValue);
  }
  window_->showWindow(nullptr);
  window_->centerAndRestoreFrame();
  appkit::Application::shared().activate(true);
}

void PreferencesCoordinator::closeWindow() {
  if (!window_) return;
  // Emptying the member first makes a nested `closeWindow` return at once.
  auto closing = std::move(window_);
  closing->close();
}

void PreferencesCoordinator::finish(bool, const std::function<void()>& completion) {
  closeWindow();
  if (completion) completion();
}

}  // namespace vessora
