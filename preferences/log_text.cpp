/*
 * Turns log records into text for the pane and the pasteboard, and a bundle's values into the
 * version line. Both log formats share one date helper and differ in time zone and line ends.
 */
#include "preferences/log_text.h"

#include <ctime>

#include "foundation/store/log_record.h"
#include "foundation/support/launch_values.h"
#include "platform/dispatch/clock.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

// Fractions of a second are rounded down. A result that does not fit the 64 bytes comes back
// empty, since strftime then returns 0.
std::string formatted(store::Date date, const char* pattern, bool utc) {
  const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  std::tm fields{};
  if (utc) {
    gmtime_r(&seconds, &fields);
  } else {
    localtime_r(&seconds, &fields);
  }
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, pattern, &fields));
}

}  // namespace

std::string displayLine(const LogRecord& record) {
  return record.tag() + " " + formatted(record.date(), "%Y-%m-%dT%H:%M:%S%z", false) + " " + record.label() + " " +
         record.payload() + "\r\n";
}

std::string displayText(const std::vector<std::shared_ptr<LogRecord>>& records) {
  std::string text;
  for (const auto& record : records) text += displayLine(*record);
  return text;
}

// CR LF stands only between records, so the last line has no ending. The offset is literal text
// and holds true because the date is formatted as UTC.
std::string pasteboardText(const std::vector<std::shared_ptr<LogRecord>>& records) {
  std::string text;
  for (const auto& record : records) {
    if (!text.empty()) text += "\r\n";
    text += record->tag() + " " + formatted(record->date(), "%Y-%m-%d %H:%M:%S +0000", true) + " " +
            record->label() + " " + record->payload();
  }
  return text;
}

VersionLine versionLine(const system::Bundle& bundle) {
  const auto values = bundleValues(bundle);
  auto buildDate = stringForInfoDictionaryKey(bundle, "VESSORA_BUILD_TIMESTAMP");
  return {values.shortVersion + " (" + values.version + ")",
          buildDate ? *buildDate : formatted(dispatch::date(), "%Y-%m-%d", false)};
}

}  // namespace vessora
