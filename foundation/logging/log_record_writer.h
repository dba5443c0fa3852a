#pragma once

#include <memory>
#include <string>

namespace vessora {

class CoreDataCoordinator;

// The write step the log-store sinks share: one `LogRecord` per call, made in
// a child context of its own. When the call returns the record is in the main
// context (fetches see it) and its write into the file is queued on the root
// context, not done: logging stays cheap for the caller, and a process killed
// right after may lose the last records written (a fraction of a second's
// worth). A clean quit loses none, since the store's last save at the end
// of the run waits for queued writes. On a full disk the store holds the
// records back until there is room, within a bound that lets the oldest go
// first (see DatabaseAnswer).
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
