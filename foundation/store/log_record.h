/*
 * Gives typed access to one stored log row. Getters read an attribute by key through the base
 * object and setters assign to the same key, so the record holds no fields of its own. An absent
 * attribute reads as an empty text or a default date, which means callers can't tell unset from
 * empty.
 */
#pragma once

#include <string>

#include "platform/store/fetch_request.h"
#include "platform/store/object.h"

namespace vessora {

// One line of the application's log, written by the log sinks.
class LogRecord : public store::Object {
 public:
  static constexpr const char* entityName = "LogRecord";
  static store::FetchRequest fetchRequest() { return {entityName}; }

  // An unset date reads as store::Date{}, the same as a record given that very date.
  store::Date date() const { return dateValue(kDate).value_or(store::Date{}); }
  void setDate(store::Date date) { assign(kDate, date); }
  std::string label() const { return stringValue(kLabel).value_or(""); }
  void setLabel(std::string label) { assign(kLabel, std::move(label)); }
  std::string payload() const { return stringValue(kPayload).value_or(""); }
  void setPayload(std::string payload) { assign(kPayload, std::move(payload)); }
  std::string tag() const { return stringValue(kTag).value_or(""); }
  void setTag(std::string tag) { assign(kTag, std::move(tag)); }
  // The launch identifier of the process that wrote the record.
  std::string uuid() const { return stringValue(kUuid).value_or(""); }
  void setUuid(std::string uuid) { assign(kUuid, std::move(uuid)); }

 private:
  // constinit has the keys ready before any dynamic initializer runs.
  static constinit inline const store::AttributeKey kDate{"date"};
  static constinit inline const store::AttributeKey kLabel{"label"};
  static constinit inline const store::AttributeKey kPayload{"payload"};
  static constinit inline const store::AttributeKey kTag{"tag"};
  static constinit inline const store::AttributeKey kUuid{"uuid"};
};

}  // namespace vessora
