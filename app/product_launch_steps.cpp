#include "app/product_launch_steps.h"

#include "account/customer_module.h"
#include "account/screens/login_coordinator.h"
#include "account/session.h"
#include "api/api_settings.h"
#include "api/network_plugins.h"
#include "api/network_router.h"
#include "app/application_coordinator.h"
#include "app/hive_coordinator.h"
#include "app/launcher_notice.h"
#include "app/main/main_screen_services.h"
#include "app/link_opener.h"
#include "app/main/overlays/menu_coordinator.h"
#include "app/main/overlays/modal_coordinator.h"
#include "app/main/overlays/tutorial_coordinator.h"
#include "app/shell_containers.h"
#include "app/shell_settings.h"
#include "app/update/product_updater.h"
#include "app/update/updater_coordinator.h"
#include "app/window/application_popover.h"
#include "app/window/header_controller.h"
#include "app/window/application_window_controller.h"
#include "app/window/tray_icon_controller.h"
#include "foundation/logging/analytics_logger.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/logging/crash_report_logger.h"
#include "foundation/logging/event_logger.h"
#include "foundation/logging/network_logger.h"
#include "foundation/logging/telemetry_settings.h"
#include "foundation/logging/vpn_logger.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "foundation/support/keychain_storage.h"
#include "foundation/support/launch_values.h"
#include "platform/net/http_client.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_coordinator.h"
#include "preferences/preferences_settings.h"
#include "servers/screens/servers_coordinator.h"
#include "ui/routes/navigate.h"
#include "vpn/helper_link/helper_link.h"
#include "vpn/kill_switch/kill_switch_client.h"
#include "vpn/kill_switch/kill_switch_coordinator.h"
#include "vpn/engine/open_vpn_config_helper.h"
#include "vpn/engine/session_tunnel_source.h"
#include "platform/netext/vpn_manager.h"
#include "vpn/engine/hive_tunnel_driver.h"
#include "vpn/engine/ikev2_settings.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

// The shared facade lives for the whole process; sinks and plug-ins only
// borrow it.
template <typename T>
std::shared_ptr<T> sharedLogger() {
  return std::shared_ptr<T>(&CometLogger::shared(), [](T*) {});
}

void recordEnvironment() {
  coding::AnyDictionary environment;
  for (const auto& [name, value] : processEnvironment()) environment.emplace(name, value);
  coding::AnyArray arguments(processArguments().begin(), processArguments().end());
  CometLogger::shared().event("Environment",
                              {{"environment", std::move(environment)},
                               {"arguments", std::move(arguments)},
                               {"operationSystem", operatingSystemVersionString()},
                               {"currentUUID", launchIdentifier()},
                               {"shortVersion", bundleShortVersion()},
                               {"bundleVersion", bundleVersion()}},
                              std::nullopt);
}

void registerNetworkPlugins() {
  // A deployment with its own authority (a local provider) is trusted
  // before the first request leaves.
  if (const auto& caFile = ApiSettings::shared().caFile) net::HttpClient::shared().setCAFile(*caFile);
  NetworkRouter::registerPlugin(std::make_shared<NetworkLoggerPlugin>(sharedLogger<NetworkComet>()));
  NetworkRouter::registerPlugin(
      std::make_shared<ErrorNetworkPlugin>("ErrorNetworkPlugin", 0, [](ErrorNetworkPlugin::Reaction reaction) {
        navigate(Route::login(reaction == ErrorNetworkPlugin::Reaction::refresh ? Route::Login::Kind::refresh
                                                                                : Route::Login::Kind::clear));
      }));
}

void openStoreAndAttachSinks() {
  auto store = DatabaseAnswer::shared();
  auto crashReports = std::make_shared<CrashReportLogger>();
  startCrashReporting(CrashReportSettings::shared());
  CometLogger::shared().append({crashReports, std::make_shared<AnalyticsLogger>(),
                                std::make_shared<NetworkLogger>(store, launchIdentifier()),
                                std::make_shared<VPNLogger>(store, launchIdentifier()),
                                std::make_shared<EventLogger>(store, launchIdentifier())});
  CometLogger::shared().setLevel(CometLogLevel::info);
}

std::shared_ptr<WindowContainers> makeWindowStyle(const std::shared_ptr<TrayIconControllerModule>& tray) {
  auto& settings = UserSettings::shared();
  const auto record = settings.settings();
  if (!record || record->isDocked()) {
    return std::make_shared<ShellContainers>(ApplicationPopover::make(windowContentWidth, windowContentHeight),
                                             nullptr, tray, settings);
  }
  return std::make_shared<ShellContainers>(
      nullptr, ApplicationWindowController::make(windowContentWidth, windowContentHeight), tray, settings);
}

std::shared_ptr<KillSwitchCoordinator> makeKillSwitchCoordinator(const std::shared_ptr<VPNSession>& vpnSession) {
  auto& settings = UserSettings::shared();
  return std::make_shared<KillSwitchCoordinator>(
      [&settings, vpnSession] {
        KillSwitchPresenter::Environment environment;
        environment.killSwitchSetting = &settings.killSwitchEmitter;
        environment.storedKillSwitch = [&settings] {
          return settings.settings() && settings.settings()->killSwitchEnabled();
        };
        environment.tunnel = std::make_shared<SessionTunnelSource>(vpnSession);
        environment.session = &vpnSession->session()->sessionEmitter();
        environment.apiHost = [] { return ApiSettings::shared().productionHosts.front(); };
        environment.installHelper = [] { navigate(Route::hive(Route::Hive::install)); };
        return KillSwitchPresenter::make(KillSwitchClient::make(VessoraHiveClient::shared()), environment);
      },
      [] { navigate(Route::login(Route::Login::Kind::authorize)); });
}

std::shared_ptr<ApplicationCoordinator> makeCoordinator(const std::shared_ptr<WindowContainers>& containers,
                                                        const std::shared_ptr<ApplicationHost>& host) {
  auto keychain = std::make_shared<KeychainStorage>();
  if (!Session::shared()) Session::setShared(Session::make(keychain));
  if (!VPNSession::shared()) {
    // From here this instance owns the tunnel: a second start hands its links
    // over and ends before it gets this far. Tunnel files of a run that was
    // killed hold the account's password, so they go now, signed in or not
    // and whatever tunnel type is chosen, not with the next OpenVPN tunnel.
    OpenVPNConfigHelper::purgeStaleFiles();
    VPNSession::setShared(VPNSession::make(Session::shared()));
    // IKEv2 tunnels run in the hive's IKE daemon.
    netext::VPNManager::shared()->setDriver(HiveTunnelDriver::make(
        {VessoraHiveClient::shared(), keychainPasswordForReference, IKEv2Settings::shared().caCertificate}));
  }
  auto vpnSession = VPNSession::shared();
  customerModule();

  ApplicationCoordinator::Parts parts;
  parts.containers = containers;
  parts.host = host;
  parts.hive = HiveCoordinator::make(containers ? containers->stackManager() : nullptr,
                                     sharedHiveCheckParts([] { return VessoraHiveClient::shared(); }));
  parts.killSwitch = makeKillSwitchCoordinator(vpnSession);
  auto stack = containers ? containers->stackManager() : nullptr;
  parts.modal = std::make_shared<ModalCoordinator>(stack);
  parts.tutorial = std::make_shared<TutorialCoordinator>(
      stack, TutorialParts{system::UserDefaults::standard(), [] {
                             const auto& customer = customerModule()->customer();
                             return customer ? customer->email : std::string();
                           }});
  parts.updater = makeProductUpdaterCoordinator();
  parts.preferences =
      std::make_shared<PreferencesCoordinator>([] { return PreferencesServices::shared(); }, launchIdentifier());
  parts.session = Session::shared();
  parts.currentVPN = [vpnSession] { return vpnSession->currentVPN(); };
  parts.openLink = [opener = LinkOpener()](const std::string& url) { opener.open(url); };
  parts.quitTimeout = ShellSettings::shared().quitTimeoutSeconds;
  auto mainScreen = makeMainScreenServices(containers, vpnSession, keychain, parts.openLink);
  parts.notification = std::move(mainScreen.notification);
  // The screens stack on the window's current stack, looked up when the
  // route comes: docking and undocking change it.
  parts.makeScreenCoordinator = [weakContainers = std::weak_ptr(containers), keychain,
                                 makeMain = std::move(mainScreen.makeMainCoordinator)](
                                    const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
    const auto containers = weakContainers.lock();
    const auto stack = containers ? containers->stackManager() : nullptr;
    if (route.is(Route::Case::login)) return LoginCoordinator::make(stack, Session::shared(), {.keychain = keychain});
    if (route.is(Route::Case::menu)) return std::make_shared<MenuCoordinator>(stack, MenuPageParts{&UserSettings::shared()});
    if (route.is(Route::Case::servers)) {
      // The premium dialog's pricing page is on the deployment's web site.
      return ServersCoordinator::make(stack, {{customerModule(), &CometLogger::shared(), PreferencesSettings::shared().website},
                                              [] {
                                                return HeaderControllerBuilder::build(HeaderControllerLeftIconType::back, {});
                                              }});
    }
    return makeMain(route);
  };
  return ApplicationCoordinator::make(std::move(parts));
}

}  // namespace

bool sessionIsSignedIn() {
  const auto session = Session::shared();
  return session && session->currentRecord().has_value();
}

LaunchSteps makeProductLaunchSteps() {
  LaunchSteps steps;
  steps.recordEnvironment = recordEnvironment;
  steps.tellLauncher = tellLauncherApplicationStarted;
  steps.registerNetworkPlugins = registerNetworkPlugins;
  steps.openStoreAndAttachSinks = openStoreAndAttachSinks;
  steps.makeStatusItem = [] { return std::shared_ptr<TrayIconControllerModule>(TrayIconModuleBuilder::build()); };
  steps.makeWindowStyle = makeWindowStyle;
  steps.makeCoordinator = makeCoordinator;
  return steps;
}

}  // namespace vessora
