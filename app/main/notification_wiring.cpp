/*
 * Joins the session, the message store and the push service into one notification coordinator.
 * tunnelUpAndDown reduces the engine's connection states to a bool, and the interactor takes that
 * source along with the filter, the store and the push service. The interactor and a header
 * factory then reach the coordinator as its module parts.
 */
#include "app/main/notification_wiring.h"

#include "app/window/header_controller.h"
#include "messaging/notifications/notification_filter.h"
#include "messaging/notifications/notification_interactor.h"
#include "messaging/push/palinor_service.h"
#include "vpn/engine/vpn_assistant.h"

namespace vessora {

ConnectedSource tunnelUpAndDown(std::shared_ptr<VPNAssistant> engine) {
  if (!engine) return nullptr;
  return [engine](std::function<bool(bool connected)> heard) {
    engine->connectionStateEmitter().subscribe([heard = std::move(heard)](const VPNConnectionState& state) {
      // During a move the engine's state wraps the real one; unwrapping it lets the down and up
      // inside the move count.
      const auto& tunnel = state.unwrapped();
      if (tunnel.is(VPNConnectionState::Case::connected)) return heard(true);
      if (tunnel.is(VPNConnectionState::Case::disconnected)) return heard(false);
      // Answering true keeps the subscription without calling heard.
      return true;
    });
  };
}

std::shared_ptr<NotificationCoordinator> makeNotificationCoordinator(NotificationWiring wiring) {
  // Copies the session pointer, so it has to come before the session is moved away below.
  NotificationFilter filter(std::move(wiring.userDefaults), [session = wiring.session] { return session; });
  NotificationModuleParts parts;
  parts.interactor = NotificationInteractor::make(
      std::move(wiring.session), tunnelUpAndDown(std::move(wiring.vpnAssistant)), std::move(filter),
      std::move(wiring.store), PalinorService::make(std::move(wiring.push)));
  parts.customerModule = std::move(wiring.customers);
  // The list's header has no module output: its bell posts the route and
  // shows no dot, since the list on screen has marked everything read.
  parts.makeHeader = [settings = wiring.settings, statusItem = wiring.statusItem, navigator = wiring.navigator] {
    // The raw settings pointer is dereferenced at each call, so it must outlive the factory.
    return HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, {}, {}, *settings, navigator, statusItem);
  };
  parts.openLink = std::move(wiring.openLink);
  return NotificationCoordinator::make(std::move(wiring.stackManager), std::move(parts), std::move(wiring.center));
}

}  // namespace vessora
