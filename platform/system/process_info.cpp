/*
 * Reads the process's environment from the C runtime, its arguments from procfs and the system's
 * name from uname.
 */
#include "platform/system/process_info.h"

#include <sys/utsname.h>

#include "platform/base/file_contents.h"

extern char** environ;

namespace vessora::system {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    // The split is at the first '=', so "A=b=c" gives "A" and "b=c". Of two entries with the same
    // name, emplace keeps the first.
    result.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return result;
}

std::vector<std::string> arguments() {
  const std::string all = fileContents("/proc/self/cmdline").value_or("");
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    // An empty argument is kept as an empty string. Without a closing NUL, substr cuts the
    // oversized count down to the rest of the text.
    result.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string operatingSystemVersionString() {
  utsname names{};
  if (::uname(&names) != 0) return "Unknown";
  return std::string(names.sysname) + " " + names.release + " (" + names.machine + ")";
}

}  // namespace vessora::system
