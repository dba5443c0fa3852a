#pragma once

#include <sys/types.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::intercomm {

// A person's quit that could not lift the packet filter (its hive was gone)
// leaves this file in the application's own cache folder, naming the
// quitting process. A hive that starts later lifts the filter for it only
// when that very process is the one the hive noted as the filter's holder:
// a crash leaves no mark, and an older run's mark names another process.
inline constexpr std::string_view kQuitMarkName = "quit-on-purpose";

struct QuitMark {
  pid_t pid = 0;
  // When the process started, in clock ticks after boot.
  std::uint64_t startTime = 0;

  bool operator==(const QuitMark&) const = default;
};

inline std::string quitMarkText(const QuitMark& mark) {
  return std::to_string(mark.pid) + " " + std::to_string(mark.startTime) + "\n";
}

// The mark a text holds; none for anything quitMarkText did not write.
inline std::optional<QuitMark> parseQuitMark(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  QuitMark mark;
  const auto pid = text.substr(0, space);
  const auto start = text.substr(space + 1);
  const auto [pidEnd, pidError] = std::from_chars(pid.data(), pid.data() + pid.size(), mark.pid);
  const auto [startEnd, startError] = std::from_chars(start.data(), start.data() + start.size(), mark.startTime);
  if (pidError != std::errc() || pidEnd != pid.data() + pid.size() || mark.pid <= 0) return std::nullopt;
  if (startError != std::errc() || startEnd != start.data() + start.size()) return std::nullopt;
  return mark;
}

}  // namespace vessora::intercomm
