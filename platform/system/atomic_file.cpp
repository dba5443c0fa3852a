/*
 * Writes files by way of a synced partial file beside the target, which is then renamed into
 * place. Both write functions share writePartialFile and differ in the last step: one replaces the
 * target, the other gives way to whatever is there. The partial name carries the writer's process
 * id, which the clean-up parses back to learn whether the writer still runs.
 */
#include "platform/system/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/descriptor.h"

namespace vessora::system {

namespace {

constexpr std::string_view kMarker = ".vessora-partial-";
constexpr std::size_t kUniqueLength = 6;  // mkostemp's "XXXXXX"

// The writer's process id when `name` is one of our partial files.
std::optional<pid_t> partialFileWriter(std::string_view name) {
  const auto marker = name.rfind(kMarker);
  // A marker at the very start has no target name in front of it, so it is not one of ours.
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  std::string_view rest = name.substr(marker + kMarker.size());
  const auto dash = rest.find('-');
  // For `a.txt.vessora-partial-412-x7Kq2Z` the rest is `412-x7Kq2Z`: the dash is at 3, and 10 - 3
  // - 1 = 6 characters follow it.
  if (dash == std::string_view::npos || rest.size() - dash - 1 != kUniqueLength) return std::nullopt;
  const std::string_view unique = rest.substr(dash + 1);
  if (!std::all_of(unique.begin(), unique.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
  // The number must fill everything before the dash, so `12x` fails, as does one too large for
  // pid_t. An id of 0 would make kill address the caller's own process group.
  if (error != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but belongs to
// someone else.
bool isRunning(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// The contents in a partial file beside `file`, synced; its name, or
// nothing when it could not be written (and nothing is left behind).
std::optional<std::string> writePartialFile(const std::filesystem::path& file, std::string_view contents,
                                            unsigned mode) {
  // mkstemp creates the temporary file exclusively with mode 0600.
  std::string temporary = file.string() + std::string(kMarker) + std::to_string(::getpid()) + "-XXXXXX";
  // Replaces the six X's in `temporary` with the characters it chose, so the string is the real
  // name from here on.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The mode is set before any contents go in, and the sync is done before a caller renames the
  // file.
  const bool written = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
  // Closed even after a failed write, so the descriptor does not leak; some file systems report a
  // write error only here.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  return temporary;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, unsigned mode) {
  const auto temporary = writePartialFile(file, contents, mode);
  if (!temporary) return false;
  if (::rename(temporary->c_str(), file.c_str()) != 0) {
    ::unlink(temporary->c_str());
    return false;
  }
  return true;
}

NewFileWrite writeNewFileAtomically(const std::filesystem::path& file, std::string_view contents, unsigned mode) {
  const auto temporary = writePartialFile(file, contents, mode);
  if (!temporary) return NewFileWrite::failed;
  // Checks for an existing target and renames in one step, so no other process can create the file
  // in between.
  if (::renameat2(AT_FDCWD, temporary->c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
    return NewFileWrite::written;
  }
  // Saved before the calls below can change errno. After a successful link the file has two names,
  // and the unlink drops only the partial one.
  int error = errno;
  // Some file systems cannot rename without replacing; a hard link never
  // replaces either.
  if (error == EINVAL) error = ::link(temporary->c_str(), file.c_str()) == 0 ? 0 : errno;
  ::unlink(temporary->c_str());
  if (error == 0) return NewFileWrite::written;
  return error == EEXIST ? NewFileWrite::exists : NewFileWrite::failed;
}

void removeAbandonedPartialFiles(const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that cannot be opened yields an end iterator, so nothing is removed.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto writer = partialFileWriter(entry.path().filename().native());
    std::error_code ignored;
    // symlink_status does not follow links, so a link or folder that is named like a partial file
    // stays.
    if (!writer || isRunning(*writer) || entry.symlink_status(ignored).type() != std::filesystem::file_type::regular) {
      continue;
    }
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace vessora::system
