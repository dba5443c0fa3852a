/*
 * Gives typed access to the settings record: getters read an attribute by key and settle what an
 * absent one means, and setters assign to the same key. Flags default to false and the preferred
 * server to 0, while the last server, protocol, port and VPN type stay optional. Setters only
 * change the record; UserSettings follows them with a save and tells its listeners.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/fetch_request.h"
#include "platform/store/object.h"

namespace vessora {

// The one settings record, owned by UserSettings.
class Settings : public store::Object {
 public:
  static constexpr const char* entityName = "Settings";
  static store::FetchRequest fetchRequest() { return {entityName}; }

  // False also when the attribute was never set, as for the other flags.
  bool autostartEnabled() const { return flag(kAutostartEnabled); }
  void setAutostartEnabled(bool value) { assign(kAutostartEnabled, value); }
  // Empty until set; UserSettings gives a record it creates a fresh UUID.
  std::string id() const { return stringValue(kId).value_or(""); }
  void setId(std::string id) { assign(kId, std::move(id)); }
  bool killSwitchEnabled() const { return flag(kKillSwitchEnabled); }
  void setKillSwitchEnabled(bool value) { assign(kKillSwitchEnabled, value); }
  // The last used server as JSON text.
  std::optional<std::string> lastUsedServer() const { return stringValue(kLastUsedServer); }
  // An empty optional stores an empty value, so the getter's answer differs from that for an empty
  // text.
  void setLastUsedServer(std::optional<std::string> json) { setOptional(kLastUsedServer, std::move(json)); }
  bool isDocked() const { return flag(kIsDocked); }
  void setIsDocked(bool value) { assign(kIsDocked, value); }
  // 0 none, 1 best, 2 last, 3 random.
  std::int16_t preferredServer() const { return int16(kPreferredServer).value_or(0); }
  // Widened to 64 bits, the integer type the store's values use. The number is not checked here;
  // preferredServerTypeFromRawValue treats those outside 1 to 3 as no choice.
  void setPreferredServer(std::int16_t value) { assign(kPreferredServer, std::int64_t{value}); }
  // The OpenVPN transport; absent counts as "TCP".
  std::optional<std::string> proto() const { return stringValue(kProto); }
  // The default is not filled in here: an empty optional stays absent, and the reader applies
  // "TCP".
  void setProto(std::optional<std::string> proto) { setOptional(kProto, std::move(proto)); }
  // The OpenVPN port; absent counts as 1194.
  std::optional<std::int16_t> port() const { return int16(kPort); }
  // Stored as a 64-bit integer and narrowed again by int16 on reading.
  void setPort(std::optional<std::int16_t> port) { setOptionalInteger(kPort, port); }
  // The raw VPN type; may hold a number no VPNType stands for.
  std::optional<std::int16_t> vpnType() const { return int16(kVpnType); }
  // Takes any 16-bit number, so readers have to convert it and cope with an unknown one, as
  // UserSettings::setVPNType does.
  void setVpnType(std::optional<std::int16_t> type) { setOptionalInteger(kVpnType, type); }

 private:
  static constinit inline const store::AttributeKey kAutostartEnabled{"autostartEnabled"};
  static constinit inline const store::AttributeKey kId{"id"};
  static constinit inline const store::AttributeKey kKillSwitchEnabled{"killSwitchEnabled"};
  static constinit inline const store::AttributeKey kLastUsedServer{"lastUsedServer"};
  static constinit inline const store::AttributeKey kIsDocked{"isDocked"};
  static constinit inline const store::AttributeKey kPreferredServer{"preferredServer"};
  static constinit inline const store::AttributeKey kProto{"proto"};
  static constinit inline const store::AttributeKey kPort{"port"};
  static constinit inline const store::AttributeKey kVpnType{"vpnType"};

  // Makes absent and false the same for callers.
  bool flag(const store::AttributeKey& key) const { return boolValue(key).value_or(false); }
  // A stored number that does not fit 16 bits reads as absent.
  std::optional<std::int16_t> int16(const store::AttributeKey& key) const;
  // Takes the text by value so that it can be moved into the stored value.
  void setOptional(const store::AttributeKey& key, std::optional<std::string> text);
  void setOptionalInteger(const store::AttributeKey& key, std::optional<std::int16_t> number);
};

}  // namespace vessora
