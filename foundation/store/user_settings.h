#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/async/emitter.h"
#include "foundation/store/preferred_server_type.h"
#include "foundation/store/vpn_type.h"
#include "platform/base/result.h"

namespace vessora {

class CoreDataCoordinator;
class Settings;

// Owns the one settings record. Setters write only real changes, save them
// through the store's save chain into the file and then emit, all on the
// caller's thread: a setter returns, and its listeners hear of the change,
// only once the change would survive the process dying. Settings change
// rarely, so waiting for the file costs nothing anyone notices. A setter
// called off the main thread also waits for the main queue to save.
// Without a store every setter does nothing.
class UserSettings {
 public:
  static UserSettings& shared();

  // Finds the record in `store`, or makes and saves one. When the store
  // cannot be read, an unsaved record with the defaults stands in for this
  // run, so a failed read never adds a second record.
  explicit UserSettings(std::shared_ptr<CoreDataCoordinator> store);
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;

  // Null without a store.
  const std::shared_ptr<Settings>& settings() const { return settings_; }

  // Each fires on the thread of the setter that made the change.
  Emitter<std::optional<VPNType>> vpnTypeEmitter;
  Emitter<Void> vpnConfigurationEmitter;  // the OpenVPN port or transport changed
  Emitter<std::shared_ptr<Settings>> settingsEmitter;
  Emitter<bool> killSwitchEmitter;
  Emitter<bool> isDockedEmitter;

  // Saves the main context, then runs the save chain and waits for the file;
  // true once the change is in the file.
  bool save();

  void setVPNType(std::optional<VPNType> type);
  void setPort(std::int16_t port);
  void setProto(const std::string& proto);
  void setPreferredServer(std::optional<PreferredServerType> choice);
  // The kill switch is the one setting whose loss after a restart breaks a
  // promise: a change that cannot be saved is not made and not announced
  // (false).
  bool setKillSwitch(bool enabled);
  void setDocked(bool docked);
  void setAutostart(bool enabled);

  static constexpr std::int16_t defaultPort = 1194;
  static constexpr const char* defaultProto = "TCP";

 private:
  std::shared_ptr<CoreDataCoordinator> store_;
  std::shared_ptr<Settings> settings_;
};

}  // namespace vessora
