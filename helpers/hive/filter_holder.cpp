#include "helpers/hive/filter_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "intercomm/quit_mark.h"
#include "platform/base/descriptor.h"
#include "platform/system/atomic_file.h"

namespace vessora::hive {

namespace {

// Three numbers; anything longer was not written by us.
constexpr std::size_t kMaxHolderNoteSize = 96;
// A mark is two numbers.
constexpr std::size_t kMaxMarkSize = 64;

}  // namespace

bool FilterHolder::note(uid_t user, pid_t pid) {
  const auto started = processStartTime(pid);
  if (!started) return false;
  const FilterHolderNote holder{user, {pid, *started}};
  MutexLock lock(mutex_);
  // Every request of the filter notes its caller: the file is written only
  // when the holder changed.
  if (written_ == holder) return true;
  const auto text = std::to_string(user) + " " + std::to_string(pid) + " " + std::to_string(*started) + "\n";
  if (!system::writeFileAtomically(file_, text)) return false;
  written_ = holder;
  return true;
}

void FilterHolder::forget() {
  MutexLock lock(mutex_);
  ::unlink(file_.c_str());
  written_.reset();
}

std::optional<FilterHolderNote> FilterHolder::read() const {
  Descriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  std::array<char, kMaxHolderNoteSize + 1> buffer{};
  ssize_t size;
  do {
    size = ::read(fd.get(), buffer.data(), buffer.size());
  } while (size < 0 && errno == EINTR);
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxHolderNoteSize) return std::nullopt;
  std::string_view text(buffer.data(), static_cast<std::size_t>(size));
  // The user first, then the process as a quit mark writes it.
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  uid_t user = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + space, user);
  if (error != std::errc() || end != text.data() + space) return std::nullopt;
  const auto process = intercomm::parseQuitMark(text.substr(space + 1));
  if (!process) return std::nullopt;
  return FilterHolderNote{user, {process->pid, process->startTime}};
}

bool quitOnPurpose(const FilterHolderNote& holder, const CallerFolders& folders) {
  if (folders.caller != holder.user) return false;
  for (const auto& folder : folders.folders) {
    const auto text = readCallerFile((folder / intercomm::kQuitMarkName).string(), folders, kMaxMarkSize);
    if (!text) continue;
    const auto mark = intercomm::parseQuitMark(*text);
    if (mark && mark->pid == holder.process.pid && mark->startTime == holder.process.startTime) return true;
  }
  return false;
}

}  // namespace vessora::hive
