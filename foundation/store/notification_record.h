#pragma once

#include <string>

#include "platform/store/object.h"

namespace vessora {

// A message shown to the user, kept by the notification store.
class NotificationRecord : public store::Object {
 public:
  static constexpr const char* entityName = "NotificationRecord";

  std::optional<std::string> username() const { return stringValue("username"); }
  void setUsername(std::string username) { assign("username", std::move(username)); }
  std::optional<store::Date> sentDate() const { return dateValue("sentDate"); }
  void setSentDate(store::Date date) { assign("sentDate", date); }
  std::optional<std::string> subject() const { return stringValue("subject"); }
  void setSubject(std::string subject) { assign("subject", std::move(subject)); }
  std::optional<std::string> body() const { return stringValue("body"); }
  void setBody(std::string body) { assign("body", std::move(body)); }
  bool canceled() const { return boolValue("canceled").value_or(false); }
  void setCanceled(bool canceled) { assign("canceled", canceled); }
};

}  // namespace vessora
