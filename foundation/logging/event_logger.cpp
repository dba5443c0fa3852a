/*
 * Writes events as flat text under the tag "Event", except those whose name contains "statistic"
 * anywhere.
 */
#include "foundation/logging/event_logger.h"

namespace vessora {

void EventLogger::event(const std::string& name, const LogParameters& parameters,
                        const std::optional<LogParameters>& extra) {
  if (name.find("statistic") != std::string::npos) return;
  LogParameters merged = extra.value_or(LogParameters{});
  // Parameters win over extra data: extra a = 1 with parameter a = 2 writes a = 2.
  for (const auto& [key, value] : parameters) merged.insert_or_assign(key, value);
  writer_.write("Event", name, flattenedText(merged));
}

}  // namespace vessora
