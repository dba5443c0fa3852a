#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vessora {

class CoordinatorProtocol;
class KeychainStorage;
class Route;
class VPNSession;
class WindowContainers;

// What the shell takes from the main screen's side: the message list (with
// the push channel behind it, whose scheduler carries local notices to the
// main screen) and the factory of main coordinators.
struct MainScreenServices {
  std::shared_ptr<CoordinatorProtocol> notification;
  // A main coordinator for `main`; null for any other route.
  std::function<std::shared_ptr<CoordinatorProtocol>(const Route&)> makeMainCoordinator;
};

// Over the process's session, store, settings, router, engine and
// catalogue pipeline. Links go to `openLink`.
MainScreenServices makeMainScreenServices(const std::shared_ptr<WindowContainers>& containers,
                                          std::shared_ptr<VPNSession> vpnSession,
                                          std::shared_ptr<KeychainStorage> keychain,
                                          std::function<void(const std::string& url)> openLink);

}  // namespace vessora
