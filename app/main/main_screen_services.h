#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/async/emitter.h"
#include "messaging/push/push_settings.h"
#include "ui/routes/navigator.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

class CometLogger;
class CoordinatorProtocol;
class CoreDataCoordinator;
class CustomerModuleInput;
class GeoLocationAssistant;
class InterfaceAddress;
class NetworkRouter;
class Session;
class UserSettings;
class VPNAssistant;
class VPNSession;
class WindowContainers;

// The application's services the main screen and the message list work on,
// made by the launch.
struct MainScreenSources {
  std::shared_ptr<NetworkRouter> router;
  std::shared_ptr<VPNSession> vpnSession;
  std::shared_ptr<Session> session;
  UserSettings* settings = nullptr;
  std::shared_ptr<Emitter<KillSwitchFilter>> killSwitchFilter;
  std::shared_ptr<CoreDataCoordinator> store;
  std::shared_ptr<InterfaceAddress> interfaces;
  std::shared_ptr<CustomerModuleInput> customers;
  CometLogger* logger = nullptr;
  PushSettings push;
  // The one engine and the location that follows it.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  std::shared_ptr<GeoLocationAssistant> geoAssistant;
  // Whether a tray shows it tells the headers whether the window is free.
  std::shared_ptr<appkit::StatusItem> statusItem;
  // Where the screens post their routes.
  Navigator navigator;
};

// What the shell takes from the main screen's side: the message list (with
// the push channel behind it, whose scheduler carries local notices to the
// main screen) and the factory of main coordinators.
struct MainScreenServices {
  std::shared_ptr<CoordinatorProtocol> notification;
  // A main coordinator for `main`; null for any other route.
  std::function<std::shared_ptr<CoordinatorProtocol>(const Route&)> makeMainCoordinator;
};

// Over `sources` and the catalogue pipeline. Links go to
// `openLink`.
MainScreenServices makeMainScreenServices(const std::shared_ptr<WindowContainers>& containers,
                                          MainScreenSources sources,
                                          std::function<void(const std::string& url)> openLink);

}  // namespace vessora
