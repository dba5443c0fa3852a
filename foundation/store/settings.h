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

  bool autostartEnabled() const { return flag("autostartEnabled"); }
  void setAutostartEnabled(bool value) { assign("autostartEnabled", value); }
  std::string id() const { return stringValue("id").value_or(""); }
  void setId(std::string id) { assign("id", std::move(id)); }
  bool killSwitchEnabled() const { return flag("killSwitchEnabled"); }
  void setKillSwitchEnabled(bool value) { assign("killSwitchEnabled", value); }
  // The last used server as JSON text.
  std::optional<std::string> lastUsedServer() const { return stringValue("lastUsedServer"); }
  void setLastUsedServer(std::optional<std::string> json) { setOptional("lastUsedServer", std::move(json)); }
  bool isDocked() const { return flag("isDocked"); }
  void setIsDocked(bool value) { assign("isDocked", value); }
  // 0 none, 1 best, 2 last, 3 random.
  std::int16_t preferredServer() const { return int16("preferredServer").value_or(0); }
  void setPreferredServer(std::int16_t value) { assign("preferredServer", std::int64_t{value}); }
  // The OpenVPN transport; absent counts as "TCP".
  std::optional<std::string> proto() const { return stringValue("proto"); }
  void setProto(std::optional<std::string> proto) { setOptional("proto", std::move(proto)); }
  // The OpenVPN port; absent counts as 1194.
  std::optional<std::int16_t> port() const { return int16("port"); }
  void setPort(std::optional<std::int16_t> port) { setOptionalInteger("port", port); }
  // The raw VPN type; may hold a number no VPNType stands for.
  std::optional<std::int16_t> vpnType() const { return int16("vpnType"); }
  void setVpnType(std::optional<std::int16_t> type) { setOptionalInteger("vpnType", type); }

 private:
  bool flag(const char* key) const { return boolValue(key).value_or(false); }
  // A stored number that does not fit 16 bits reads as absent.
  std::optional<std::int16_t> int16(const char* key) const;
  void setOptional(const char* key, std::optional<std::string> text);
  void setOptionalInteger(const char* key, std::optional<std::int16_t> number);
};

}  // namespace vessora
