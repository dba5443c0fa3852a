#include "platform/base/process_start.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace vessora {

std::optional<std::uint64_t> processStartTime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stream, line)) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses itself; the
  // fields that follow start after the last closing one: state is field 3,
  // the start time field 22.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  std::string field;
  for (int number = 4; number <= 22 && fields >> field; ++number) {
    if (number != 22) continue;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace vessora
