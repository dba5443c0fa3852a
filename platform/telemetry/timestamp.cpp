/*
 * Converts a clock date to text through the signal-safe writer.
 */
#include "platform/telemetry/timestamp.h"

#include "platform/telemetry/signal_safe_text.h"

namespace vessora::telemetry {

std::string utcTimestamp(dispatch::Date date) {
  // Floor, unlike a cast, also rounds down before 1970.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
  char text[kUtcTimestampLength];
  // The writer adds no NUL, so its returned end sets the length.
  return std::string(text, writeUtcTimestamp(text, ms));
}

}  // namespace vessora::telemetry
