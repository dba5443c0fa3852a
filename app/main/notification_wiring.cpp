#include "app/main/notification_wiring.h"

#include "app/window/header_controller.h"
#include "messaging/notifications/notification_filter.h"
#include "messaging/notifications/notification_interactor.h"
#include "messaging/push/palinor_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {

std::shared_ptr<NotificationCoordinator> makeNotificationCoordinator(NotificationWiring wiring) {
  NotificationFilter filter(std::move(wiring.userDefaults), [vpnSession = wiring.session] {
    return vpnSession ? vpnSession->session() : nullptr;
  });
  NotificationModuleParts parts;
  parts.interactor = NotificationInteractor::make(std::move(wiring.session), std::move(filter),
                                                  std::move(wiring.store), PalinorService::make(std::move(wiring.push)));
  parts.customerModule = std::move(wiring.customers);
  // The list's header has no module output: its bell posts the route and
  // shows no dot, since the list on screen has marked everything read.
  parts.makeHeader = [settings = wiring.settings, statusItem = wiring.statusItem, navigator = wiring.navigator] {
    return HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, {}, {}, *settings, navigator, statusItem);
  };
  parts.openLink = std::move(wiring.openLink);
  return NotificationCoordinator::make(std::move(wiring.stackManager), std::move(parts), std::move(wiring.center));
}

}  // namespace vessora
