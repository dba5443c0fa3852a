#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/async/emitter.h"
#include "platform/base/result.h"
#include "preferences/preferences_settings.h"
#include "ui/routes/navigator.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

class CoreDataCoordinator;
class CustomerModuleInput;
class EventComet;
class Session;
class UserSettings;
class VPNAssistant;
namespace system {
class UserDefaults;
}
namespace appkit {
class StatusItem;
}

// What the panes read and change, handed in by the application's launch
// (its own services) or by tests (their stand-ins). Any of the pointers may
// be null, as the application's instances may be absent.
struct PreferencesServices {
  UserSettings* settings = nullptr;
  // What the packet filter holds, as the kill switch tells; none: the
  // pane shows the setting alone.
  std::shared_ptr<Emitter<KillSwitchFilter>> killSwitchFilter;
  // The item the interface docks under; while no tray shows it the window
  // cannot dock. None: it can.
  std::shared_ptr<appkit::StatusItem> statusItem;
  std::shared_ptr<Session> session;
  // The connection the protocol pane follows: a protocol changes only
  // while no tunnel runs or is being moved to another server.
  std::shared_ptr<VPNAssistant> vpnAssistant;
  std::shared_ptr<CustomerModuleInput> customers;
  // The store whose log records the logs pane shows.
  std::shared_ptr<CoreDataCoordinator> store;
  // Registers (true) or removes (false) the launcher as login item.
  std::function<Result<Void>(bool enabled)> setLoginItem;
  // Asks where to save the log: given the proposed folder and file name,
  // calls back with the chosen file, or nothing when the user cancelled.
  std::function<void(const std::filesystem::path& folder, const std::string& name,
                     std::function<void(std::optional<std::filesystem::path>)> done)>
      chooseSaveLocation;
  // Where the window keeps its frame.
  std::shared_ptr<system::UserDefaults> defaults;
  // A system new enough for the kill switch and OpenVPN.
  bool modernSystem = true;
  // The provider's sites the panes link to.
  PreferencesSettings sites;
  // Where the panes count what the user changes; none counts nothing.
  EventComet* events = nullptr;
  // Where the panes post the pages they open and the window style.
  Navigator navigator;
};

// Registers or removes the launcher of the running bundle as login item.
Result<Void> setLauncherLoginItem(bool enabled);

}  // namespace vessora
