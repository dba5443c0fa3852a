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

  store::Date date() const { return dateValue("date").value_or(store::Date{}); }
  void setDate(store::Date date) { assign("date", date); }
  std::string label() const { return stringValue("label").value_or(""); }
  void setLabel(std::string label) { assign("label", std::move(label)); }
  std::string payload() const { return stringValue("payload").value_or(""); }
  void setPayload(std::string payload) { assign("payload", std::move(payload)); }
  std::string tag() const { return stringValue("tag").value_or(""); }
  void setTag(std::string tag) { assign("tag", std::move(tag)); }
  // The launch identifier of the process that wrote the record.
  std::string uuid() const { return stringValue("uuid").value_or(""); }
  void setUuid(std::string uuid) { assign("uuid", std::move(uuid)); }
};

}  // namespace vessora
