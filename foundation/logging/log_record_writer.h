#pragma once

#include <memory>
#include <string>

namespace vessora {

class CoreDataCoordinator;

// The write step the log-store sinks share: one `LogRecord` per call, made in
// a child context of its own and carried through the save chain before the
// call returns.
class LogRecordWriter {
 public:
  LogRecordWriter(const std::shared_ptr<CoreDataCoordinator>& coordinator, std::string uuid)
      : coordinator_(coordinator), uuid_(std::move(uuid)) {}

  // Dropped silently once the store is gone.
  void write(const std::string& tag, const std::string& label, const std::string& payload) const;

 private:
  std::weak_ptr<CoreDataCoordinator> coordinator_;
  std::string uuid_;
};

}  // namespace vessora
