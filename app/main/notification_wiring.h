#pragma once

#include <functional>
#include <memory>
#include <string>

#include "messaging/notifications/notification_interactor.h"
#include "messaging/push/push_settings.h"
#include "messaging/notifications/screens/notification_coordinator.h"
#include "ui/routes/navigator.h"

namespace vessora {

class CoreDataCoordinator;
class CustomerModuleInput;
class Session;
class UserSettings;
class VPNAssistant;

namespace system {
class UserDefaults;
}
namespace appkit {
class StatusItem;
}

// What the notification list and its push service run on. The launch
// sequence hands in the process's own; tests their scratch ones.
struct NotificationWiring {
  std::weak_ptr<ViewControllersStackManager> stackManager;
  std::shared_ptr<Session> session;
  // Whose tunnel going up or down restarts push; none: push only follows
  // the session.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  std::shared_ptr<CoreDataCoordinator> store;
  PushSettings push;
  std::shared_ptr<system::UserDefaults> userDefaults;
  std::shared_ptr<notify::UserNotificationCenter> center;
  std::function<void(const std::string& url)> openLink;
  std::shared_ptr<CustomerModuleInput> customers;
  // The window style the list's header follows; required.
  UserSettings* settings = nullptr;
  // Whether a tray shows it tells the header whether the window is free.
  std::shared_ptr<appkit::StatusItem> statusItem;
  // Where the header's icons post their routes.
  Navigator navigator;
};

// The engine's tunnel going up and down, as push hears it: a move to
// another server takes the tunnel down and up like any other. None
// without an engine.
ConnectedSource tunnelUpAndDown(std::shared_ptr<VPNAssistant> engine);

// The notification coordinator over the signed-in user's messages, with the
// list's own bell header. Its module is what the main screen's header reads
// for the unread dot.
std::shared_ptr<NotificationCoordinator> makeNotificationCoordinator(NotificationWiring wiring);

}  // namespace vessora
