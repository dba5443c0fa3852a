/*
 * Turns one shared `ProductServices` record into the closures a launch runs, from logging and
 * networking to the coordinator that builds the screens. Later steps read what earlier ones put
 * into the record: opening the store fills `store`, the status item step fills `settings` and
 * `statusItem`, and the coordinator step adds the sessions, the hive client, the customer module
 * and the engine before it wires them together. The store, status item, window style and
 * coordinator steps therefore have to run in that order. The closures given to the status item and
 * to the preferences and screen coordinators hold the record weakly and look it up when called.
 */
#include "app/product_launch_steps.h"

#include "account/customer_module.h"
#include "account/login_view_interactor.h"
#include "account/screens/login_coordinator.h"
#include "account/session.h"
#include "api/network_plugins.h"
#include "api/network_router.h"
#include "api/shared_network_router.h"
#include "app/application_coordinator.h"
#include "app/hive_coordinator.h"
#include "app/launcher_notice.h"
#include "app/main/main_screen_services.h"
#include "app/main/geo_location_assistant.h"
#include "app/main/main_interactor.h"
#include "app/link_opener.h"
#include "app/main/overlays/menu_coordinator.h"
#include "app/main/overlays/modal_coordinator.h"
#include "app/main/overlays/tutorial_coordinator.h"
#include "app/shell_containers.h"
#include "app/product_services.h"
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
#include "foundation/logging/vpn_logger.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "foundation/support/keychain_storage.h"
#include "foundation/support/launch_values.h"
#include "messaging/notifications/screens/notification_panel_banner.h"
#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"
#include "platform/quartz/font.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_coordinator.h"
#include "servers/screens/servers_coordinator.h"
#include "vpn/kill_switch/quit_mark.h"
#include "vpn/helper_link/helper_link.h"
#include "vpn/kill_switch/kill_switch_client.h"
#include "vpn/kill_switch/kill_switch_coordinator.h"
#include "vpn/engine/open_vpn_config_helper.h"
#include "vpn/engine/session_tunnel_source.h"
#include "platform/netext/vpn_manager.h"
#include "vpn/engine/hive_tunnel_driver.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_service_factory.h"
#include "vpn/engine/vpn_session.h"
#include "vpn/traffic/interface_address.h"

namespace vessora {
namespace {

using Services = std::shared_ptr<ProductServices>;

// The logging facade lives for the whole process; sinks and plug-ins only
// borrow it.
template <typename T>
std::shared_ptr<T> borrowedLogger(CometLogger& logger) {
  // The deleter does nothing, so the last holder letting go leaves the logger in place; the
  // default one would delete an object the pointer does not own. The compiler checks that the
  // logger converts to `T`.
  return std::shared_ptr<T>(&logger, [](T*) {});
}

void recordEnvironment(CometLogger& logger) {
  coding::AnyDictionary environment;
  for (const auto& [name, value] : processEnvironment()) environment.emplace(name, value);
  coding::AnyArray arguments(processArguments().begin(), processArguments().end());
  // `launchIdentifier()` also goes to the store's three loggers and to the preferences
  // coordinator, so this event can be matched with their records of the same launch.
  logger.event("Environment",
               {{"environment", std::move(environment)},
                {"arguments", std::move(arguments)},
                {"operationSystem", operatingSystemVersionString()},
                {"currentUUID", launchIdentifier()},
                {"shortVersion", bundleShortVersion()},
                {"bundleVersion", bundleVersion()}},
               std::nullopt);
}

void registerNetworkPlugins(ProductServices& services) {
  services.http = &net::HttpClient::shared();
  // A deployment with its own authority (a local provider) is trusted
  // before the first request leaves.
  if (const auto& caFile = services.deployment.api.caFile) services.http->setCAFile(*caFile);
  // The plug-in gets the facade as a `NetworkComet`, so what it logs goes to the sinks attached to
  // that facade, also those appended after this registration.
  NetworkRouter::registerPlugin(std::make_shared<NetworkLoggerPlugin>(borrowedLogger<NetworkComet>(services.logger)));
  NetworkRouter::registerPlugin(std::make_shared<ErrorNetworkPlugin>(
      "ErrorNetworkPlugin", 0, [navigator = services.navigator](ErrorNetworkPlugin::Reaction reaction) {
        using Kind = Route::Login::Kind;
        // A `refresh` reaction asks for the refresh form of the login route; any other reaction
        // asks for `clear`. The navigator was copied into the closure, so the plug-in does not
        // hold the services record.
        navigator.navigate(
            Route::login(reaction == ErrorNetworkPlugin::Reaction::refresh ? Kind::refresh : Kind::clear));
      }));
}

void openStoreAndAttachSinks(ProductServices& services) {
  // Comes first because three of the sinks below are built with the store.
  services.store = DatabaseAnswer::shared();
  const auto& store = services.store;
  auto crashReports = std::make_shared<CrashReportLogger>();
  startCrashReporting(services.deployment.crashReports);
  // Crash reporting has been started by now, so its logger gets no event from the facade before
  // that. The network, VPN and event loggers share one store and one launch identifier.
  services.logger.append({crashReports, std::make_shared<AnalyticsLogger>(),
                          std::make_shared<NetworkLogger>(store, launchIdentifier()),
                          std::make_shared<VPNLogger>(store, launchIdentifier()),
                          std::make_shared<EventLogger>(store, launchIdentifier())});
  services.logger.setLevel(CometLogLevel::info);
}

std::shared_ptr<TrayIconControllerModule> makeStatusItem(const Services& services) {
  // The settings record is read first here, once the store is open.
  services->settings = &UserSettings::shared();
  // The session and the engine come with the coordinator.
  const std::weak_ptr<ProductServices> weak = services;
  // The engine's rule, while a main screen is up to take the route.
  const auto engine = [weak]() -> std::shared_ptr<VPNAssistant> {
    // The main screen is noted in the record by the screen builder in `makeCoordinator`. Before
    // the first one, or once it is gone, this gives null even if the engine exists, and both press
    // questions below answer false.
    const auto shown = weak.lock();
    return shown && !shown->mainScreen.expired() ? shown->vpnAssistant : nullptr;
  };
  auto tray = TrayIconModuleBuilder::build(*services->settings, services->navigator,
                                           {[weak] {
                                              // Looked up at each call, because `session` is
                                              // filled after the status item is built; a copy
                                              // taken here would stay without it. A null answer
                                              // means there is no session yet or the record is
                                              // gone.
                                              const auto shown = weak.lock();
                                              return shown ? shown->session : nullptr;
                                            },
                                            [engine] {
                                              // The local pointer keeps the engine alive from the
                                              // null test to the end of the call.
                                              const auto taking = engine();
                                              return taking && taking->pressConnects();
                                            },
                                            [engine] {
                                              const auto taking = engine();
                                              return taking && taking->pressEnds();
                                            }});
  // Kept in the record because the preferences, the main screen, the menu page and the server
  // list's header are all given it later.
  services->statusItem = tray->statusItem();
  return tray;
}

std::shared_ptr<WindowContainers> makeWindowStyle(ProductServices& services,
                                                  const std::shared_ptr<TrayIconControllerModule>& tray) {
  // Needs `makeStatusItem` to have run, as that step sets the settings pointer dereferenced here.
  auto& settings = *services.settings;
  const auto record = settings.settings();
  // Docked is the fallback: with no settings record the popover is used, just as when the record
  // says docked. `ShellContainers` gets one of popover and window, and null for the other.
  if (!record || record->isDocked()) {
    return std::make_shared<ShellContainers>(ApplicationPopover::make(windowContentWidth, windowContentHeight),
                                             nullptr, tray, settings);
  }
  return std::make_shared<ShellContainers>(
      nullptr, ApplicationWindowController::make(windowContentWidth, windowContentHeight), tray, settings);
}

std::shared_ptr<KillSwitchCoordinator> makeKillSwitchCoordinator(const ProductServices& services) {
  auto& settings = *services.settings;
  // The first closure makes a new presenter whenever it is called. It owns copies of the pointers
  // it needs but holds the settings by reference, so those have to outlive the coordinator.
  // `front()` runs now, so the deployment must list at least one production host; the first is the
  // one used, whatever the list holds later.
  return std::make_shared<KillSwitchCoordinator>(
      [&settings, vpnSession = services.vpnSession, hive = services.hive,
       apiHost = services.deployment.api.productionHosts.front(), filter = services.killSwitchFilter,
       navigator = services.navigator] {
        KillSwitchPresenter::Environment environment;
        // The presenter gets the setting in two forms: this emitter for changes, and the closure
        // below, which reads the stored value afresh and takes a missing settings record as off.
        environment.killSwitchSetting = &settings.killSwitchEmitter;
        environment.storedKillSwitch = [&settings] {
          return settings.settings() && settings.settings()->killSwitchEnabled();
        };
        environment.tunnel = std::make_shared<SessionTunnelSource>(vpnSession);
        environment.session = &vpnSession->session()->sessionEmitter();
        // Captures the session itself, so this question can still be answered after the local
        // names here are gone.
        environment.signInLapsed = [session = vpnSession->session()] { return session->lapsed(); };
        environment.apiHost = [apiHost] { return apiHost; };
        // Posts the install route and returns; the installation is left to whoever handles that
        // route.
        environment.installHelper = [navigator] { navigator.navigate(Route::hive(Route::Hive::install)); };
        // A bare pointer: the filter is kept alive by the record and by the copy captured in the
        // enclosing closure, so the presenter must not outlive both.
        environment.filter = filter.get();
        return KillSwitchPresenter::make(KillSwitchClient::make(hive), environment);
      },
      [navigator = services.navigator] { navigator.navigate(Route::login(Route::Login::Kind::authorize)); });
}

// The keychain wrapper, the sessions, the hive link and the customer module,
// in the order they always came up.
void makeSessions(ProductServices& services) {
  // The session made below is built on this keychain, and the engine and the sign-in form get the
  // same object.
  services.keychain = std::make_shared<KeychainStorage>();
  // The first sign-in form restores them, once the helper check's wait and
  // the kill switch's first evaluation are over.
  LoginViewInteractor::readStoredCredentialsAhead();
  // Without a window the sign-in form is the start's first text: the text
  // layout's libraries, the font configuration and the faces are readied
  // during the helper check's wait, when the main thread has nothing to do,
  // well after the first frame, instead of as the form is built. On the
  // main queue, not a worker: a quit, which runs there too, never tears the
  // font libraries down under a measure still running.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(1.0),
                                     [] { quartz::measureText("Sign in", quartz::Font::system(14)); });
  // The one session of the process, also where the accessor finds it.
  if (!Session::shared()) Session::setShared(Session::make(services.keychain, &services.logger));
  // Read back from the accessor, so a session that was set before this step is also the one the
  // record carries. Everything below that needs a session takes it from the record.
  services.session = Session::shared();
  // From here this instance owns the tunnel: a second start hands its links
  // over and ends before it gets this far. Tunnel files of a run that was
  // killed hold the account's password, so they go now, signed in or not
  // and whatever tunnel type is chosen, not with the next OpenVPN tunnel.
  OpenVPNConfigHelper::purgeStaleFiles();
  // Wraps the session just stored, so it has to follow it. The kill switch, the engine and the
  // sign-in form's `endTunnel` share this one object.
  services.vpnSession = VPNSession::make(services.session);
  services.vpnManager = netext::VPNManager::shared();
  // Made before the client that takes it. The hive check in `makeCoordinator` gets the same
  // object, so both work with one blessing.
  services.helperBlessing = makeHelperBlessing(services.deployment.helpers, &services.logger);
  // The one hive client of the process, also where the accessor finds it;
  // making it opens its link.
  if (!VessoraHiveClient::shared()) {
    const auto& helpers = services.deployment.helpers;
    // These values take effect when the client is made here; a client set earlier keeps its own.
    // `callTimeout` is a plain number in the deployment and is read as seconds, so 5 would mean
    // five seconds.
    VessoraHiveClient::setShared(VessoraHiveClient::make({.socketRoot = helpers.socketRoot,
                                                          .shortVersion = bundleShortVersion(),
                                                          .bundleVersion = bundleVersion(),
                                                          .callTimeout = dispatch::seconds(helpers.callTimeout),
                                                          .blessing = services.helperBlessing,
                                                          .logger = &services.logger}));
  }
  services.hive = VessoraHiveClient::shared();
  // IKEv2 tunnels run in the hive's IKE daemon.
  services.vpnManager->setDriver(
      HiveTunnelDriver::make({services.hive, keychainPasswordForReference, services.deployment.ikev2.caCertificate}));
  // Filled for the main screen, which gets it through `mainScreenSources`.
  services.interfaces = InterfaceAddress::shared();
  services.router = sharedNetworkRouter();
  // Built last because it needs the router and the session stored above.
  services.customers = CustomerModuleBuilder::build(services.router, services.deployment.api.apiKey, services.session);
}

// The engine and the location that follows it: one each for the process,
// so every screen built, and everything outside them, sees one connection.
void makeEngine(ProductServices& services) {
  // Dereferences the settings that `makeStatusItem` stored, and the members below come from
  // `makeSessions`, so both have to run before this.
  auto& settings = *services.settings;
  const auto& ikev2 = services.deployment.ikev2;
  // The arguments go by position, and the hive client fills two of them. The daemon check copies
  // the IKEv2 settings, as `ikev2` here is just a reference into the record, and asks at each
  // call, so a daemon installed later in the run is noticed.
  VPNServiceFactory factory{services.vpnManager,
                            services.keychain,
                            services.hive,
                            services.hive,
                            borrowedLogger<VPNComet>(services.logger),
                            [navigator = services.navigator] { navigator.navigate(Route::hive(Route::Hive::install)); },
                            [ikev2] { return ikev2.daemonInstalled(); },
                            services.deployment.openVPN};
  // The factory is moved into the engine and must not be used after this. The engine keeps its
  // services from this one factory, whichever screen is up.
  services.vpnAssistant =
      VPNAssistant::make({services.vpnSession, services.keychain, &settings, services.hive, std::move(factory),
                          ikev2.remoteIdentifier, &services.logger, services.navigator});
  // An interactor of its own for the location, apart from the screens, because the location
  // assistant belongs to the process and outlasts any one screen.
  auto locator = std::make_shared<MainInteractor>(
      services.router,
      [session = services.session] {
        // The token is read for each request, so a sign-in or a renewed token after this point is
        // used without rebuilding the interactor. With no record the token is empty.
        const auto record = session->currentRecord();
        return record ? record->token : std::string();
      },
      settings);
  // Comes after the engine, which it is given to follow; `mainScreenSources` later hands both to
  // the screens as a pair.
  services.geoAssistant = GeoLocationAssistant::make(std::move(locator), services.vpnAssistant, settings);
}

PreferencesServices preferencesServices(const ProductServices& services) {
  // Copies the record as it stands, so it is of use once `makeSessions` and `makeEngine` have
  // filled it. The preferences coordinator calls it through a closure and thus gets the values of
  // that moment.
  PreferencesServices panes;
  panes.settings = services.settings;
  panes.killSwitchFilter = services.killSwitchFilter;
  panes.statusItem = services.statusItem;
  panes.session = services.session;
  panes.vpnAssistant = services.vpnAssistant;
  panes.customers = services.customers;
  panes.store = services.store;
  panes.setLoginItem = setLauncherLoginItem;
  panes.defaults = system::UserDefaults::standard();
  // No file chooser runs here: the proposed file is the answer.
  panes.chooseSaveLocation = [](const std::filesystem::path& folder, const std::string& name,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
    // Answers before the call returns and never with nullopt. The folder `exports` and the name
    // `log.txt` give `exports/log.txt`; an absolute name would replace the folder, as path joining
    // does.
    done(folder / name);
  };
  panes.sites = services.deployment.preferences;
  panes.events = &services.logger;
  panes.navigator = services.navigator;
  return panes;
}

LoginModuleParts loginParts(const ProductServices& services) {
  // Called once, while the screen builder is being made, so later changes to the record's pointers
  // do not reach the sign-in form. This differs from the preferences, which are read again at each
  // call.
  LoginModuleParts parts;
  parts.keychain = services.keychain;
  parts.router = services.router;
  // Dereferences the customer module, so `makeSessions` must have run.
  parts.customer = services.customers->interactor();
  parts.defaults = system::UserDefaults::standard();
  parts.pages = services.deployment.account;
  parts.apiKey = services.deployment.api.apiKey;
  parts.endTunnel = [vpnSession = services.vpnSession] { vpnSession->endTunnel(); };
  // Makes a new banner at each call, so two forms do not share a view.
  parts.makeBanner = [] { return std::make_shared<NotificationPanelBanner>(); };
  parts.settings = services.settings;
  parts.logger = &services.logger;
  parts.navigator = services.navigator;
  return parts;
}

MainScreenSources mainScreenSources(const ProductServices& services) {
  MainScreenSources sources;
  sources.router = services.router;
  sources.vpnSession = services.vpnSession;
  sources.session = services.session;
  sources.settings = services.settings;
  sources.killSwitchFilter = services.killSwitchFilter;
  sources.store = services.store;
  sources.interfaces = services.interfaces;
  sources.customers = services.customers;
  sources.logger = &services.logger;
  sources.push = services.deployment.push;
  // The same engine and location assistant for each main screen, so a screen built later shows the
  // connection already up instead of starting from nothing.
  sources.vpnAssistant = services.vpnAssistant;
  sources.geoAssistant = services.geoAssistant;
  sources.statusItem = services.statusItem;
  sources.navigator = services.navigator;
  return sources;
}

std::shared_ptr<ApplicationCoordinator> makeCoordinator(const Services& services,
                                                        const std::shared_ptr<WindowContainers>& containers,
                                                        const std::shared_ptr<ApplicationHost>& host) {
  // Sessions come first: the engine is built from the VPN session, keychain, hive client, VPN
  // manager and router that this call stores.
  makeSessions(*services);
  makeEngine(*services);
  const auto& vpnSession = services->vpnSession;

  ApplicationCoordinator::Parts parts;
  parts.containers = containers;
  parts.host = host;
  // `containers` may be null, when the app runs without a window; the coordinators made here then
  // get a null stack.
  parts.hive =
      HiveCoordinator::make(containers ? containers->stackManager() : nullptr,
                            hiveCheckParts([hive = services->hive] { return hive; }, services->deployment.helpers,
                                           services->helperBlessing, &services->logger),
                            services->navigator);
  parts.killSwitch = makeKillSwitchCoordinator(*services);
  auto stack = containers ? containers->stackManager() : nullptr;
  parts.modal = std::make_shared<ModalCoordinator>(stack, &services->logger, services->navigator);
  // The e-mail address is looked up when the tutorial asks, since no customer may be known yet;
  // without one it is empty.
  parts.tutorial = std::make_shared<TutorialCoordinator>(
      stack, TutorialParts{system::UserDefaults::standard(), [customers = services->customers] {
                             const auto& customer = customers->customer();
                             return customer ? customer->email : std::string();
                           }});
  parts.updater = makeProductUpdaterCoordinator(services->deployment.update, services->navigator,
                                                services->deployment.helpers.authorizationPrompt);
  // Holds the record weakly, so the preferences coordinator does not keep it alive. Once the
  // record is gone the panes get an empty set of services.
  parts.preferences = std::make_shared<PreferencesCoordinator>(
      [weak = std::weak_ptr<ProductServices>(services)] {
        const auto shown = weak.lock();
        return shown ? preferencesServices(*shown) : PreferencesServices{};
      },
      launchIdentifier());
  parts.session = services->session;
  parts.navigator = services->navigator;
  // Captures its own copy of the pointer, although `vpnSession` here is a reference into the
  // record, and reads the current VPN at each call.
  parts.currentVPN = [vpnSession] { return vpnSession->currentVPN(); };
  parts.openLink = [opener = LinkOpener()](const std::string& url) { opener.open(url); };
  parts.quitTimeout = services->deployment.shell.quitTimeoutSeconds;
  parts.leaveQuitMark = leaveQuitMark;
  parts.takeBackQuitMark = takeBackQuitMark;
  parts.events = &services->logger;
  // Takes `openLink` out of `parts`, so that has to be set before this line. The result is then
  // taken apart: the notification part goes to the coordinator, the main screen's maker into the
  // closure below.
  auto mainScreen = makeMainScreenServices(containers, mainScreenSources(*services), parts.openLink);
  parts.notification = std::move(mainScreen.notification);
  // The screens stack on the window's current stack, looked up when the
  // route comes: docking and undocking change it. The premium dialog of the
  // server list opens its pricing page on the deployment's web site.
  parts.makeScreenCoordinator = [weakContainers = std::weak_ptr(containers), session = services->session,
                                 statusItem = services->statusItem, navigator = services->navigator,
                                 login = loginParts(*services), settings = services->settings,
                                 servers = ServersEnvironment{services->customers, &services->logger,
                                                              services->deployment.preferences.website,
                                                              services->navigator},
                                 makeMain = std::move(mainScreen.makeMainCoordinator),
                                 weakServices = std::weak_ptr(services)](
                                    const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
    // Null without a window or once the containers are gone; the coordinators below are then made
    // with a null stack.
    const auto containers = weakContainers.lock();
    const auto stack = containers ? containers->stackManager() : nullptr;
    // Login, menu and servers routes are answered by their own branches, and any other case falls
    // through to `makeMain` at the end. A servers route, for example, fails the first two tests
    // and returns from the third.
    if (route.is(Route::Case::login)) return LoginCoordinator::make(stack, session, login);
    if (route.is(Route::Case::menu)) {
      MenuPageParts page{settings};
      page.statusItem = statusItem;
      page.navigator = navigator;
      return std::make_shared<MenuCoordinator>(stack, std::move(page));
    }
    if (route.is(Route::Case::servers)) {
      // A maker and not a header, so the server list builds its own with a back button when it
      // needs one. It copies the captured pointers and can outlive this call.
      const auto makeHeader = [settings, statusItem, navigator] {
        return HeaderControllerBuilder::build(HeaderControllerLeftIconType::back, {}, {}, *settings, navigator,
                                              statusItem);
      };
      return ServersCoordinator::make(stack, {servers, makeHeader});
    }
    auto main = makeMain(route);
    // Lets the status item's engine rule see that a main screen is up. The newest screen replaces
    // the former one; a null result leaves the entry as it was.
    if (const auto shown = weakServices.lock(); shown && main) shown->mainScreen = main;
    return main;
  };
  return ApplicationCoordinator::make(std::move(parts));
}

}  // namespace

LaunchSteps makeProductLaunchSteps(std::shared_ptr<ProductServices> services) {
  // Nothing runs here: the closures do their work when the launch calls them. They share ownership
  // of the record, which therefore lives at least as long as the steps do.
  LaunchSteps steps;
  steps.recordEnvironment = [services] { recordEnvironment(services->logger); };
  steps.tellLauncher = tellLauncherApplicationStarted;
  steps.registerNetworkPlugins = [services] { registerNetworkPlugins(*services); };
  steps.openStoreAndAttachSinks = [services] { openStoreAndAttachSinks(*services); };
  // Passes the shared pointer itself, as `makeCoordinator` below does too, because both functions
  // derive weak pointers from it; the other steps need just a reference.
  steps.makeStatusItem = [services] { return makeStatusItem(services); };
  steps.makeWindowStyle = [services](const std::shared_ptr<TrayIconControllerModule>& tray) {
    return makeWindowStyle(*services, tray);
  };
  steps.makeCoordinator = [services](const std::shared_ptr<WindowContainers>& containers,
                                     const std::shared_ptr<ApplicationHost>& host) {
    return makeCoordinator(services, containers, host);
  };
  return steps;
}

}  // namespace vessora
