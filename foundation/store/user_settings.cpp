/*
 * Holds the application's one settings record and passes changes to the store and to listeners.
 * The constructor reads the record, drops surplus ones or creates the first. Setters then compare,
 * assign, save and emit, mostly returning early when nothing would change, so listeners hear of a
 * value after its save was tried. Only setKillSwitch acts on the result of that save.
 */
#include "foundation/store/user_settings.h"

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "platform/base/diagnostics.h"
#include "platform/base/uuid.h"
#include "platform/store/coordinator.h"

namespace vessora {

UserSettings& UserSettings::shared() {
  // Created on the first call and never deleted, so it can still be used while other static
  // objects are being destroyed at exit.
  static UserSettings* instance = new UserSettings(DatabaseAnswer::shared());
  return *instance;
}

UserSettings::UserSettings(std::shared_ptr<CoreDataCoordinator> store) : store_(std::move(store)) {
  // Without a store settings_ stays null, which is why every setter tests it first.
  if (!store_) return;
  CoreDataContext& main = store_->mainContext();
  // Unsorted fetches come back oldest first.
  auto found = main.fetch<Settings>();
  if (!found) {
    diagnostics::report(diagnostics::Level::error, "store",
                        "Unable to read the settings record: " + found.error().description() + ", " +
                            store_->description());
    reportSaveFailure(found.error());
    // Lets the setters go on after a failed read. The record is made outside the main context and
    // not saved here, since a record may still be in the file that could not be read.
    settings_ = store_->persistentStoreCoordinator()->makeDetachedObject<Settings>();
    settings_->setId(UUID().string());
    return;
  }
  if (!found->empty()) {
    settings_ = found->front();
    // More than one record can only come from an earlier fault; the oldest
    // is the one that was in use, so the others go.
    for (std::size_t i = 1; i < found->size(); ++i) main.deleteObject((*found)[i]);
    // Writes only when records were deleted; an ordinary start with one record saves nothing.
    if (found->size() > 1) save();
    return;
  }
  settings_ = main.create<Settings>();
  settings_->setId(UUID().string());
  save();
}

bool UserSettings::save() {
  if (!store_) return false;
  return store_->saveAndWait().isSuccess();
}

void UserSettings::setVPNType(std::optional<VPNType> type) {
  if (!settings_) return;
  const auto stored = settings_->vpnType();
  // An unknown raw number counts as no type, so passing nullopt over one returns early and leaves
  // the number stored.
  const auto current = stored ? vpnTypeFromRawValue(*stored) : std::nullopt;
  if (current == type) return;
  settings_->setVpnType(type ? std::optional(static_cast<std::int16_t>(*type)) : std::nullopt);
  save();
  // Clearing the type is saved but not announced; listeners hear only of a type being chosen.
  if (type) vpnTypeEmitter.emit(type);
}

void UserSettings::setPort(std::int16_t port) {
  // An absent port equals defaultPort here, so choosing the default on a new record stores nothing
  // and emits nothing.
  if (!settings_ || settings_->port().value_or(defaultPort) == port) return;
  settings_->setPort(port);
  save();
  vpnConfigurationEmitter.emit(Void{});
}

void UserSettings::setProto(const std::string& proto) {
  if (!settings_ || settings_->proto().value_or(defaultProto) == proto) return;
  settings_->setProto(proto);
  save();
  vpnConfigurationEmitter.emit(Void{});
}

void UserSettings::setPreferredServer(std::optional<PreferredServerType> choice) {
  // Compared as choices, not raw numbers: 0 and, say, 7 both read as no choice, so nullopt over
  // either changes nothing, while `last` over them stores 2.
  if (!settings_ || preferredServerTypeFromRawValue(settings_->preferredServer()) == choice) return;
  settings_->setPreferredServer(choice ? static_cast<std::int16_t>(*choice) : std::int16_t{0});
  save();
}

bool UserSettings::setKillSwitch(bool enabled) {
  if (!settings_) return false;
  // Serves twice: to put the record back after a failed save, and to tell below whether the switch
  // really changed.
  const bool previous = settings_->killSwitchEnabled();
  settings_->setKillSwitchEnabled(enabled);
  if (!save()) {
    // Announced but unsaved, the switch would show on and be off after a
    // restart. It stays as stored; the store holds the old value again for
    // its next save.
    settings_->setKillSwitchEnabled(previous);
    save();
    return false;
  }
  // An unchanged value is saved as well and returns true, but only settingsEmitter fires for it.
  if (previous != enabled) killSwitchEmitter.emit(enabled);
  settingsEmitter.emit(settings_);
  return true;
}

void UserSettings::setDocked(bool docked) {
  if (!settings_ || settings_->isDocked() == docked) return;
  settings_->setIsDocked(docked);
  save();
  isDockedEmitter.emit(docked);
}

void UserSettings::setAutostart(bool enabled) {
  if (!settings_ || settings_->autostartEnabled() == enabled) return;
  settings_->setAutostartEnabled(enabled);
  save();
  // Autostart has no emitter of its own here, so listeners get the whole record.
  settingsEmitter.emit(settings_);
}

}  // namespace vessora
