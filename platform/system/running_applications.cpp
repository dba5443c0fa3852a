#include "platform/system/running_applications.h"

#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

namespace vessora::system {

namespace {

std::optional<pid_t> processId(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::vector<pid_t> runningProcesses(const std::filesystem::path& executable, uid_t uid) {
  std::error_code error;
  const auto wanted = std::filesystem::weakly_canonical(executable, error);
  if (error) return {};
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = processId(entry.path().filename().string());
    if (!pid) continue;
    // /proc/<pid> belongs to the process's effective user.
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
    // The link cannot be read for a zombie, and names a replaced program
    // with " (deleted)" appended: neither is the program asked for.
    std::error_code unreadable;
    const auto running = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && running == wanted) found.push_back(*pid);
  }
  return found;
}

}  // namespace vessora::system
