#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "testing/temp_folder.h"

namespace vessora::testing {

// Waits for the root context's queued save into the file.
inline void flush(CoreDataCoordinator& coordinator) {
  coordinator.privateManagedObjectContext()->performAndWait([] {});
}

// Writes `count` log records dated `first`, `first` + 1 s, ... through a
// child context and the save chain, and waits until they are in the file.
inline void addLogRecords(CoreDataCoordinator& coordinator, int count, int first = 0) {
  auto child = coordinator.newChildContext();
  for (int i = first; i < first + count; ++i) {
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{std::chrono::seconds(1'700'000'000 + i)});
    record->setLabel("label " + std::to_string(i));
    record->setPayload("payload");
    record->setTag("Event");
    record->setUuid("launch");
  }
  child->performAndWait([&] { saveOrPrintError(*child); });
  coordinator.save();
  flush(coordinator);
}

}  // namespace vessora::testing
