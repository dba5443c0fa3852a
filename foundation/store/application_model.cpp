#include "foundation/store/application_model.h"

#include "foundation/store/log_record.h"
#include "foundation/store/notification_record.h"
#include "foundation/store/settings.h"

namespace vessora {
namespace {

using store::Attribute;
using store::AttributeType;

template <typename T>
store::Entity entity(std::vector<Attribute> attributes) {
  return store::Entity{T::entityName, std::move(attributes), [] { return std::make_shared<T>(); }};
}

Attribute required(const char* name, AttributeType type, store::Value defaultValue = {}) {
  return Attribute{name, type, false, std::move(defaultValue)};
}

Attribute optional(const char* name, AttributeType type) { return Attribute{name, type, true, {}}; }

}  // namespace

store::Model applicationModel() {
  return store::Model{
      "Vessora",
      {
          entity<LogRecord>({
              required("date", AttributeType::date),
              required("label", AttributeType::string),
              required("payload", AttributeType::string),
              required("tag", AttributeType::string),
              required("uuid", AttributeType::string),
          }),
          entity<Settings>({
              required("autostartEnabled", AttributeType::boolean, false),
              required("id", AttributeType::string),
              required("killSwitchEnabled", AttributeType::boolean, false),
              optional("lastUsedServer", AttributeType::string),
              // A menu-bar application opens as a popover until told otherwise.
              required("isDocked", AttributeType::boolean, true),
              required("backgroundUpdate", AttributeType::boolean, false),
              required("preferredServer", AttributeType::integer16, std::int64_t{0}),
              optional("proto", AttributeType::string),
              required("scramble", AttributeType::integer16, std::int64_t{0}),
              optional("port", AttributeType::integer16),
              optional("vpnType", AttributeType::integer16),
          }),
          entity<NotificationRecord>({
              optional("username", AttributeType::string),
              optional("sentDate", AttributeType::date),
              optional("subject", AttributeType::string),
              optional("body", AttributeType::string),
              required("canceled", AttributeType::boolean, false),
          }),
      }};
}

}  // namespace vessora
