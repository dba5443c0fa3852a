#pragma once

#include <memory>

#include "account/screens/account_screen_settings.h"
#include "foundation/async/emitter.h"
#include "api/api_settings.h"
#include "app/shell_settings.h"
#include "app/update/update_settings.h"
#include "foundation/logging/telemetry_settings.h"
#include "messaging/push/push_settings.h"
#include "preferences/preferences_settings.h"
#include "ui/routes/navigator.h"
#include "vpn/engine/ikev2_settings.h"
#include "vpn/engine/open_vpn_settings.h"
#include "vpn/helper_link/helper_link_settings.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

namespace net {
class HttpClient;
}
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
class GeoLocationAssistant;
class HelperBlessing;
class InterfaceAddress;
class KeychainStorage;
class NetworkRouter;
class Session;
class UserSettings;
class VPNAssistant;
class VPNSession;
class VessoraHiveClient;

// The application's long-lived services. The launch makes each once, in the
// order its steps run, and hands them from here to the builders, which pass
// them on to the screens; nothing below the launch looks them up. A member
// is empty until the step that makes it has run. Main thread only.
struct ProductServices {
  // The deployment's values, read once before the launch.
  struct Deployment {
    ApiSettings api;
    ShellSettings shell;
    AccountScreenSettings account;
    PushSettings push;
    PreferencesSettings preferences;
    IKEv2Settings ikev2;
    UpdateSettings update;
    CrashReportSettings crashReports;
    HelperLinkSettings helpers;
    OpenVPNSettings openVPN;
  };

  ProductServices();

  // Whether the session has a signed-in record.
  bool isSignedIn() const;

  const Deployment deployment;
  CometLogger& logger;
  // Where every screen posts its routes: the application coordinator, once
  // the delegate has made it.
  const Navigator navigator;
  // From the network plug-ins on.
  net::HttpClient* http = nullptr;
  // From the application coordinator on, like everything below.
  std::shared_ptr<NetworkRouter> router;
  // From the opening of the store on; null when there is no store.
  std::shared_ptr<CoreDataCoordinator> store;
  // From the status item on.
  UserSettings* settings = nullptr;
  // Whether a tray shows it tells whether the interface can dock.
  std::shared_ptr<appkit::StatusItem> statusItem;
  std::shared_ptr<KeychainStorage> keychain;
  std::shared_ptr<Session> session;
  std::shared_ptr<VPNSession> vpnSession;
  // The connection as people see it and act on it: the session's states,
  // shown as a move while the engine takes them to another server. The
  // status item, the screens, preferences, push and sign-out read it here.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  // Where the person is seen from, following the engine.
  std::shared_ptr<GeoLocationAssistant> geoAssistant;
  // The main screen while one is up: the status item's connect and
  // disconnect are routes only it takes, so without it they offer nothing.
  std::weak_ptr<CoordinatorProtocol> mainScreen;
  // How the hive and the uninstaller are installed, for both of their clients.
  std::shared_ptr<HelperBlessing> helperBlessing;
  std::shared_ptr<VessoraHiveClient> hive;
  std::shared_ptr<netext::VPNManager> vpnManager;
  std::shared_ptr<InterfaceAddress> interfaces;
  std::shared_ptr<CustomerModuleInput> customers;
  // What the packet filter holds: the kill switch tells, the main
  // screen's row and the options pane show it beside the switch.
  const std::shared_ptr<Emitter<KillSwitchFilter>> killSwitchFilter = std::make_shared<Emitter<KillSwitchFilter>>();
};

}  // namespace vessora
