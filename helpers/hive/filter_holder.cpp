#include "helpers/hive/filter_holder.h"

#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

#include "helpers/hive/hive_note.h"
#include "intercomm/quit_mark.h"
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
  const auto note = readHiveNote(file_, kMaxHolderNoteSize);
  if (!note) return std::nullopt;
  std::string_view text(*note);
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
