#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora {

class LogRecord;
namespace system {
class Bundle;
}

// One record as the logs pane shows it: tag, local time with its offset,
// label and payload, ending in CR LF.
std::string displayLine(const LogRecord& record);
std::string displayText(const std::vector<std::shared_ptr<LogRecord>>& records);
// The records as copied: the dates in UTC, lines joined by CR LF.
std::string pasteboardText(const std::vector<std::shared_ptr<LogRecord>>& records);
// "1.4 (210)" and the bundle's build date, or today's when it has none.
struct VersionLine {
  std::string version;
  std::string buildDate;
};
VersionLine versionLine(const system::Bundle& bundle);

}  // namespace vessora
