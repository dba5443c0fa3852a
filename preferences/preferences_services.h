#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"

namespace vessora {

class CoreDataCoordinator;
class CustomerModuleInput;
class Session;
class UserSettings;
class VPNSession;
namespace system {
class UserDefaults;
}

// What the panes read and change, handed in so that tests can stand in for
// the process-wide instances. Any of the pointers may be null, as the
// shared instances may be absent.
struct PreferencesServices {
  UserSettings* settings = nullptr;
  std::shared_ptr<Session> session;
  // The connection state the protocol pane follows.
  std::shared_ptr<VPNSession> vpnSession;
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

  // The process-wide instances, the launcher in this bundle as login item,
  // and the proposed file taken as chosen.
  static PreferencesServices shared();
};

// Registers or removes the launcher of the running bundle as login item.
Result<Void> setLauncherLoginItem(bool enabled);

}  // namespace vessora
