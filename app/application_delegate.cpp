/*
 * Builds the coordinator from injected steps, then brings it routes along two roads: direct calls
 * from the event handlers, and a navigator destination for routes posted elsewhere. Until setup()
 * has filled appCoordinator_, show requests and links are dropped and a termination request is
 * granted at once. Afterwards termination waits while the coordinator quits, and quitEnded()
 * closes that exchange.
 */
#include "app/application_delegate.h"

#include <cstdio>

#include "app/application_coordinator.h"
#include "app/inception.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

ApplicationDelegate::ApplicationDelegate(LaunchSteps steps, Navigator navigator, appkit::Application& application)
    : steps_(std::move(steps)), navigator_(std::move(navigator)), application_(application) {}

void ApplicationDelegate::setup() {
  VESSORA_ASSERT_MAIN_QUEUE();
  for (const auto& step : {steps_.recordEnvironment, steps_.tellLauncher, steps_.registerNetworkPlugins,
                           steps_.openStoreAndAttachSinks}) {
    if (step) step();
  }
  auto tray = steps_.makeStatusItem ? steps_.makeStatusItem() : nullptr;
  auto containers = steps_.makeWindowStyle ? steps_.makeWindowStyle(tray) : nullptr;
  // Each factory's result feeds the next, and a missing factory passes null on. shared_from_this()
  // throws unless a shared_ptr already owns the delegate.
  appCoordinator_ = steps_.makeCoordinator ? steps_.makeCoordinator(containers, shared_from_this()) : nullptr;
  if (!appCoordinator_) return;
  // Set before start(), so a route posted during the start already has a receiver. The weak
  // pointer keeps the navigator from prolonging the coordinator's life.
  navigator_.setDestination([weak = std::weak_ptr(appCoordinator_)](const Route& route) {
    if (auto coordinator = weak.lock()) coordinator->navigate(route);
  });
  appCoordinator_->start();
  dispatch::Queue::main().asyncAfter(dispatch::seconds(showDelay),
                                     [navigator = navigator_] { navigator.navigate(Route::show); });
}

void ApplicationDelegate::applicationWillFinishLaunching() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (appCoordinator_) appCoordinator_->navigate(Route::show);
}

bool ApplicationDelegate::applicationShouldHandleReopen(bool) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (appCoordinator_) appCoordinator_->navigate(Route::show);
  return true;
}

void ApplicationDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (urls.empty() || !appCoordinator_) return;
  auto route = Inception::parse(urls.front(), linkKey);
  if (!route) return;
  // The route is copied because the user's answer may come after this function has returned and
  // its locals are gone.
  auto deliver = [weak = std::weak_ptr(appCoordinator_), route = *route] {
    if (auto coordinator = weak.lock()) {
      coordinator->navigate(Route::show);
      coordinator->navigate(route);
    }
  };
  const auto* login = route->loginType();
  // Only an authenticate link asks; a customer link, for example, goes straight to deliver().
  if (login && login->kind() == Route::Login::Kind::authenticate && isSignedIn && isSignedIn()) {
    // A link from anywhere must not silently swap the account in use.
    if (!confirmSessionReplacement) {
      diagnostics::report(diagnostics::Level::info, "shell", "a sign-in link was left unused while signed in");
      return;
    }
    confirmSessionReplacement([deliver](bool replace) {
      if (replace) deliver();
    });
    return;
  }
  deliver();
}

appkit::TerminateReply ApplicationDelegate::applicationShouldTerminate() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!appCoordinator_) return appkit::TerminateReply::now;
  switch (appCoordinator_->quitState()) {
    case ApplicationCoordinator::QuitState::ended: return appkit::TerminateReply::now;
    // Only the first request starts the quit; one that arrives during quitting just waits for the
    // same end.
    case ApplicationCoordinator::QuitState::running: appCoordinator_->quit(); break;
    case ApplicationCoordinator::QuitState::quitting: break;
  }
  // Answered by `quitEnded`, once the kill switch is lifted and the tunnel
  // asked to close (or the quit time-out passed).
  return appkit::TerminateReply::later;
}

// A trace for whoever runs the program from a terminal.
void ApplicationDelegate::applicationWillResignActive() {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::fputs("resign active\n", stdout);
  std::fflush(stdout);
}

void ApplicationDelegate::activate() { application_.activate(true); }

void ApplicationDelegate::hide() { application_.hide(); }

void ApplicationDelegate::quitEnded() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A quit from the menu has no request waiting, so terminate() raises one. The coordinator's
  // state must read ended by then, or that request would be told to wait again.
  if (application_.isAwaitingTerminationReply()) {
    application_.replyToApplicationShouldTerminate(true);
  } else {
    application_.terminate();
  }
}

}  // namespace vessora
