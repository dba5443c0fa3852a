#pragma once

#include "foundation/logging/comet.h"
#include "foundation/logging/log_record_writer.h"

namespace vessora {

// Records named events under the tag "Event". Analytics events (a name with
// "statistic" in it) are left to the analytics sink.
class EventLogger final : public EventComet {
 public:
  EventLogger(const std::shared_ptr<CoreDataCoordinator>& coordinator, std::string uuid)
      : writer_(coordinator, std::move(uuid)) {}

  // The payload renders the parameters written over the extra data, so a
  // parameter wins over an extra entry of the same name.
  void event(const std::string& name, const LogParameters& parameters,
             const std::optional<LogParameters>& extra) override;

 private:
  LogRecordWriter writer_;
};

}  // namespace vessora
