/*
 * Gives typed access to a stored notification, each property read and written under one attribute
 * key through the base object. Absent texts and an absent sent date come back as empty optionals,
 * so callers can tell unset from empty; only the canceled flag is given a default.
 */
#pragma once

#include <string>

#include "platform/store/object.h"

namespace vessora {

// A message shown to the user, kept by the notification store.
class NotificationRecord : public store::Object {
 public:
  static constexpr const char* entityName = "NotificationRecord";

  std::optional<std::string> username() const { return stringValue(kUsername); }
  // Takes a plain string, so a name once set can be emptied here but not made absent again; the
  // other text setters work alike.
  void setUsername(std::string username) { assign(kUsername, std::move(username)); }
  std::optional<store::Date> sentDate() const { return dateValue(kSentDate); }
  void setSentDate(store::Date date) { assign(kSentDate, date); }
  std::optional<std::string> subject() const { return stringValue(kSubject); }
  void setSubject(std::string subject) { assign(kSubject, std::move(subject)); }
  std::optional<std::string> body() const { return stringValue(kBody); }
  void setBody(std::string body) { assign(kBody, std::move(body)); }
  // A record whose flag was never set counts as not canceled.
  bool canceled() const { return boolValue(kCanceled).value_or(false); }
  void setCanceled(bool canceled) { assign(kCanceled, canceled); }

 private:
  static constinit inline const store::AttributeKey kUsername{"username"};
  static constinit inline const store::AttributeKey kSentDate{"sentDate"};
  static constinit inline const store::AttributeKey kSubject{"subject"};
  static constinit inline const store::AttributeKey kBody{"body"};
  static constinit inline const store::AttributeKey kCanceled{"canceled"};
};

}  // namespace vessora
