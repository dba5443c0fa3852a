/*
 * Wires the main screen to the services it runs on and returns the notification coordinator
 * together with a factory for main coordinators. The notification coordinator is made first,
 * because the factory keeps it and passes its module and scheduler to each main coordinator. On a
 * main route the factory gathers the parts afresh from the shared sources, and for other routes it
 * returns null. Window containers are held weakly, so the callbacks look them up on each use and
 * do without them once they are gone.
 */
#include "app/main/main_screen_services.h"

#include <random>

#include "account/session.h"
#include "app/main/main_coordinator.h"
#include "app/main/notification_wiring.h"
#include "app/window_containers.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/store/user_settings.h"
#include "messaging/notifications/screens/notification_coordinator.h"
#include "platform/net/network_change_monitor.h"
#include "platform/notify/desktop_notification_center.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/user_defaults.h"
#include "vpn/engine/session_tunnel_source.h"
#include "vpn/traffic/interface_address.h"
#include "vpn/traffic/traffic_usage.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

// The settings must be present, as they are dereferenced at once. They are passed on by reference
// and as a plain pointer, so they have to outlive the module and its interactors.
MainModuleDependencies mainModuleDependencies(const MainScreenSources& sources) {
  auto& settings = *sources.settings;
  MainModuleDependencies d;
  d.makeInteractor = [&settings, router = sources.router, session = sources.session] {
    return std::make_shared<MainInteractor>(
        router,
        [session] {
          // The record is read each time a token is asked for, so a later sign-in is picked up
          // without a new interactor. Without a session or a record the token is an empty string.
          const auto record = session ? session->currentRecord() : std::nullopt;
          return record ? record->token : std::string();
        },
        settings);
  };
  d.vpnAssistant = sources.vpnAssistant;
  d.geoAssistant = sources.geoAssistant;
  d.customerModule = sources.customers;
  d.statusItem = sources.statusItem;
  d.store = sources.store;
  d.events = sources.logger;
  d.settings = &settings;
  // A plain pointer that owns nothing, so the filter must stay alive elsewhere for as long as the
  // module uses it.
  d.killSwitchFilter = sources.killSwitchFilter.get();
  d.makePipeline = makeConveyorPipeline;
  d.interfaceAddresses = localInterfaceAddresses;
  d.watchNetwork = [](std::function<void()> gained) -> std::shared_ptr<void> {
    return net::NetworkChangeMonitor::start(std::move(gained));
  };
  d.randomIndex = [](std::size_t count) {
    std::random_device source;
    // The upper bound is inclusive, hence count - 1: a count of 3 gives 0, 1 or 2. The count must
    // be at least 1, since 0 would wrap round to the largest value.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(source);
  };
  d.navigator = sources.navigator;
  // Captures a copy of the sources, so it can run long after this function has returned. Each call
  // makes a new tunnel source and a new usage counter.
  d.trafficSources = [sources]() -> std::optional<TrafficPanelPresenter::Sources> {
    return TrafficPanelPresenter::Sources{
        sources.customers,
        std::make_shared<SessionTunnelSource>(sources.vpnSession),
        nullptr,
        sources.interfaces,
        std::make_shared<TrafficUsage>(system::UserDefaults::standard()),
        sources.logger,
        [navigator = sources.navigator](const std::string& url) { navigator.navigate(Route::navigate(url)); }};
  };
  return d;
}

std::function<std::shared_ptr<CoordinatorProtocol>(const Route&)> mainCoordinatorFactory(
    std::weak_ptr<WindowContainers> containers, MainScreenSources sources,
    std::shared_ptr<NotificationCoordinator> notifications) {
  return [containers, sources, notifications](const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
    // The other routes it takes go to the main coordinator already in the
    // chain; one made for them would show nothing, yet close a screen when
    // finished.
    if (!route.is(Route::Case::main)) return nullptr;
    MainCoordinator::Parts parts;
    if (auto shown = containers.lock()) parts.stackManager = shown->stackManager();
    if (notifications) {
      parts.notification = notifications->module();
      // The address points into the notification coordinator. The factory's closure shares
      // ownership of that coordinator, which keeps the pointer good while the factory exists.
      parts.scheduler = &notifications->scheduler();
    }
    parts.vpnSession = sources.vpnSession;
    parts.popoverPinned = [containers]() -> std::optional<bool> {
      auto shown = containers.lock();
      // An empty result means there is no popover to ask about, which differs from false for a
      // popover that is not pinned.
      if (!shown || !shown->hasPopover()) return std::nullopt;
      return shown->isPopoverPinned();
    };
    parts.setPopoverPinned = [containers](bool pinned) {
      if (auto shown = containers.lock()) shown->setPopoverPinned(pinned);
    };
    parts.dependencies = mainModuleDependencies(sources);
    return MainCoordinator::make(std::move(parts));
  };
}

}  // namespace

MainScreenServices makeMainScreenServices(const std::shared_ptr<WindowContainers>& containers,
                                          MainScreenSources sources,
                                          std::function<void(const std::string& url)> openLink) {
  std::shared_ptr<notify::UserNotificationCenter> center = notify::DesktopNotificationCenter::connect();
  // Without a desktop session the notices are only kept.
  if (!center) center = std::make_shared<notify::RecordingNotificationCenter>();
  auto notifications = makeNotificationCoordinator(
      {containers ? containers->stackManager() : nullptr, sources.session, sources.vpnAssistant, sources.store,
       sources.push, system::UserDefaults::standard(), std::move(center), std::move(openLink), sources.customers,
       sources.settings, sources.statusItem, sources.navigator});
  // The sources are moved only here, after the notification coordinator has taken its share of
  // them. Moving them earlier would leave it with emptied members.
  return {notifications, mainCoordinatorFactory(containers, std::move(sources), notifications)};
}

}  // namespace vessora
