#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"

namespace vessora::testing {

// A folder of its own for each test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessora_store_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
