#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application_host.h"
#include "platform/appkit/application.h"
#include "ui/routes/navigator.h"

namespace vessora {

class ApplicationCoordinator;
class TrayIconControllerModule;
class WindowContainers;

// The launch sequence's steps, run in this order once launching has
// finished. `makeProductLaunchSteps` gives the application's own; tests
// give their fakes.
struct LaunchSteps {
  // The "Environment" event, sent before any sink exists.
  std::function<void()> recordEnvironment;
  // Tells a login-item launcher that still runs that the application is up.
  std::function<void()> tellLauncher;
  std::function<void()> registerNetworkPlugins;
  // Opens the shared store (pruning the log), starts crash reporting and
  // attaches the log sinks.
  std::function<void()> openStoreAndAttachSinks;
  std::function<std::shared_ptr<TrayIconControllerModule>()> makeStatusItem;
  // The docked popover or the free window, as the settings record says.
  std::function<std::shared_ptr<WindowContainers>(const std::shared_ptr<TrayIconControllerModule>&)> makeWindowStyle;
  // The coordinator over the keychain, the session and every feature
  // coordinator.
  std::function<std::shared_ptr<ApplicationCoordinator>(const std::shared_ptr<WindowContainers>&,
                                                        const std::shared_ptr<ApplicationHost>&)>
      makeCoordinator;
};

// Runs the launch sequence and turns the application's events (reopen, open
// URLs, termination) into routes for the application coordinator, which it
// owns for the life of the process; the routes `navigator` posts go to that
// coordinator once it exists. Main thread only.
class ApplicationDelegate final : public appkit::ApplicationDelegate,
                                  public ApplicationHost,
                                  public std::enable_shared_from_this<ApplicationDelegate> {
 public:
  // A sign-in link while someone is signed in asks the user before the
  // session is replaced; the answer comes through the callback.
  using Confirmation = std::function<void(std::function<void(bool)> answer)>;

  ApplicationDelegate(LaunchSteps steps, Navigator navigator,
                      appkit::Application& application = appkit::Application::shared());

  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override { setup(); }
  void applicationOpenURLs(const std::vector<std::string>& urls) override;
  appkit::TerminateReply applicationShouldTerminate() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  void applicationWillResignActive() override;

  void activate() override;
  void hide() override;
  void quitEnded() override;

  const std::shared_ptr<ApplicationCoordinator>& appCoordinator() const { return appCoordinator_; }

  // Whether a session is signed in, and how the user is asked to replace it.
  std::function<bool()> isSignedIn;
  // The key sign-in links' credentials are sealed with: the deployment's API
  // key.
  std::string linkKey;
  Confirmation confirmSessionReplacement;

  // The delay of the first show after launch.
  static constexpr double showDelay = 1.0;

 private:
  void setup();

  LaunchSteps steps_;
  const Navigator navigator_;
  appkit::Application& application_;
  std::shared_ptr<ApplicationCoordinator> appCoordinator_;
};

}  // namespace vessora
