#include "foundation/logging/log_record_writer.h"

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "platform/dispatch/clock.h"

namespace vessora {

void LogRecordWriter::write(const std::string& tag, const std::string& label, const std::string& payload) const {
  auto coordinator = coordinator_.lock();
  if (!coordinator) return;
  auto child = coordinator->newChildContext();
  auto record = child->insert<LogRecord>();
  record->setTag(tag);
  record->setLabel(label);
  record->setPayload(payload);
  record->setDate(dispatch::date());
  record->setUuid(uuid_);
  if (!child->hasChanges()) return;
  // Waiting for the child puts the record into the main context before the
  // coordinator saves that.
  child->performAndWait([&] { saveOrPrintError(*child); });
  coordinator->save();
}

}  // namespace vessora
