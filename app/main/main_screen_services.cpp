#include "app/main/main_screen_services.h"

#include <random>

#include "account/customer_module.h"
#include "account/session.h"
#include "api/shared_network_router.h"
#include "app/main/main_coordinator.h"
#include "app/main/notification_wiring.h"
#include "app/window_containers.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/user_settings.h"
#include "messaging/screens/notification_coordinator.h"
#include "platform/net/network_change_monitor.h"
#include "platform/netext/vpn_manager.h"
#include "platform/notify/desktop_notification_center.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/user_defaults.h"
#include "app/main/geo_location_assistant.h"
#include "ui/routes/navigate.h"
#include "vpn/traffic/interface_address.h"
#include "vpn/engine/session_tunnel_source.h"
#include "vpn/traffic/traffic_usage.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/engine/ikev2_settings.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_service_factory.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

// The shared facade lives for the whole process; services only borrow it.
std::shared_ptr<VPNComet> vpnLog() { return std::shared_ptr<VPNComet>(&CometLogger::shared(), [](VPNComet*) {}); }

MainModuleDependencies mainModuleDependencies(const std::shared_ptr<VPNSession>& vpnSession) {
  auto& settings = UserSettings::shared();
  MainModuleDependencies d;
  d.makeInteractor = [&settings] {
    return std::make_shared<MainInteractor>(
        sharedNetworkRouter(),
        [] {
          const auto session = Session::shared();
          const auto record = session ? session->currentRecord() : std::nullopt;
          return record ? record->token : std::string();
        },
        settings);
  };
  d.makeVPNAssistant = [&settings](std::shared_ptr<VPNSession> session, std::shared_ptr<KeychainStorage> keychain) {
    const auto hive = VessoraHiveClient::shared();
    VPNServiceFactory factory{netext::VPNManager::shared(), keychain, hive, hive, vpnLog(),
                              [] { navigate(Route::hive(Route::Hive::install)); },
                              [] { return IKEv2Settings::shared().daemonInstalled(); }};
    return VPNAssistant::make({std::move(session), std::move(keychain), &settings, hive, std::move(factory),
                               [] { navigate(Route::login(Route::Login::Kind::authorize)); },
                               IKEv2Settings::shared().remoteIdentifier});
  };
  d.makeGeoAssistant = [&settings](std::shared_ptr<MainInteractorInput> interactor,
                                   std::shared_ptr<VPNAssistant> assistant) {
    return GeoLocationAssistant::make(std::move(interactor), std::move(assistant), settings);
  };
  d.customerModule = customerModule();
  d.settings = &settings;
  d.makePipeline = makeConveyorPipeline;
  d.interfaceAddresses = localInterfaceAddresses;
  d.watchNetwork = [](std::function<void()> gained) -> std::shared_ptr<void> {
    return net::NetworkChangeMonitor::start(std::move(gained));
  };
  d.randomIndex = [](std::size_t count) {
    std::random_device source;
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(source);
  };
  d.trafficSources = [vpnSession]() -> std::optional<TrafficPanelPresenter::Sources> {
    return TrafficPanelPresenter::Sources{customerModule(),
                                          std::make_shared<SessionTunnelSource>(vpnSession),
                                          nullptr,
                                          InterfaceAddress::shared(),
                                          std::make_shared<TrafficUsage>(system::UserDefaults::standard()),
                                          &CometLogger::shared(),
                                          [](const std::string& url) { navigate(Route::navigate(url)); }};
  };
  return d;
}

std::function<std::shared_ptr<CoordinatorProtocol>(const Route&)> mainCoordinatorFactory(
    std::weak_ptr<WindowContainers> containers, std::shared_ptr<VPNSession> vpnSession,
    std::shared_ptr<KeychainStorage> keychain, std::shared_ptr<NotificationCoordinator> notifications) {
  return [containers, vpnSession, keychain, notifications](const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
    // The other routes it takes go to the main coordinator already in the
    // chain; one made for them would show nothing, yet close a screen when
    // finished.
    if (!route.is(Route::Case::main)) return nullptr;
    MainCoordinator::Parts parts;
    if (auto shown = containers.lock()) parts.stackManager = shown->stackManager();
    if (notifications) {
      parts.notification = notifications->module();
      parts.scheduler = &notifications->scheduler();
    }
    parts.vpnSession = vpnSession;
    parts.keychain = keychain;
    parts.popoverPinned = [containers]() -> std::optional<bool> {
      auto shown = containers.lock();
      if (!shown || !shown->hasPopover()) return std::nullopt;
      return shown->isPopoverPinned();
    };
    parts.setPopoverPinned = [containers](bool pinned) {
      if (auto shown = containers.lock()) shown->setPopoverPinned(pinned);
    };
    parts.dependencies = mainModuleDependencies(vpnSession);
    return MainCoordinator::make(std::move(parts));
  };
}

}  // namespace

MainScreenServices makeMainScreenServices(const std::shared_ptr<WindowContainers>& containers,
                                          std::shared_ptr<VPNSession> vpnSession,
                                          std::shared_ptr<KeychainStorage> keychain,
                                          std::function<void(const std::string& url)> openLink) {
  std::shared_ptr<notify::UserNotificationCenter> center = notify::DesktopNotificationCenter::connect();
  // Without a desktop session the notices are only kept.
  if (!center) center = std::make_shared<notify::RecordingNotificationCenter>();
  auto notifications = makeNotificationCoordinator({containers ? containers->stackManager() : nullptr, vpnSession,
                                                    DatabaseAnswer::shared(), PushSettings::shared(),
                                                    system::UserDefaults::standard(), std::move(center),
                                                    std::move(openLink)});
  return {notifications, mainCoordinatorFactory(containers, std::move(vpnSession), std::move(keychain), notifications)};
}

}  // namespace vessora
