#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/async/emitter.h"
#include "messaging/push/push_settings.h"
#include "ui/routes/navigator.h"
#include "vpn/engine/ikev2_settings.h"
#include "vpn/engine/open_vpn_settings.h"

namespace vessora {

namespace netext {
class VPNManager;
}
namespace appkit {
class StatusItem;
}

class CometLogger;
class CoordinatorProtocol;
class CoreDataCoordinator;
class CustomerModuleInput;
class InterfaceAddress;
class KeychainStorage;
class NetworkRouter;
class Session;
class ShownConnection;
class UserSettings;
class VPNSession;
class VessoraHiveClient;
class WindowContainers;

// The application's services the main screen and the message list work on,
// made by the launch.
struct MainScreenSources {
  std::shared_ptr<NetworkRouter> router;
  std::shared_ptr<VPNSession> vpnSession;
  std::shared_ptr<KeychainStorage> keychain;
  std::shared_ptr<Session> session;
  UserSettings* settings = nullptr;
  std::shared_ptr<Emitter<bool>> killSwitchEnforced;
  std::shared_ptr<CoreDataCoordinator> store;
  std::shared_ptr<VessoraHiveClient> hive;
  std::shared_ptr<netext::VPNManager> vpnManager;
  std::shared_ptr<InterfaceAddress> interfaces;
  std::shared_ptr<CustomerModuleInput> customers;
  CometLogger* logger = nullptr;
  PushSettings push;
  IKEv2Settings ikev2;
  OpenVPNSettings openVPN;
  // Where the status item's menu reads the main screen's connection state.
  std::shared_ptr<ShownConnection> shownConnection;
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
