/*
 * Keeps a note on disk of a running child process, so that a later run can find and end it if it
 * was left behind. `write` stores the process id with its start time and `forget` removes the note
 * when that child ends. At start, `stopLeftover` reads the note, stops the process and discards
 * the note. A process counts as the same one only when its start time also matches, which protects
 * an unrelated process that was given a reused id. The code also searches a process tree for a
 * given program, using /proc.
 */
#include "helpers/hive/open_vpn_record.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "helpers/hive/hive_note.h"
#include "platform/base/thread_annotations.h"
#include "platform/system/atomic_file.h"

namespace vessora::hive {

namespace {

// A note is two numbers; anything longer was not written by us.
constexpr std::size_t kMaxNoteSize = 64;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The whole text has to be the number: "12a", " 12", an empty text and a value too large for the
// type all give none.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A process that is gone has no start time, and an empty optional never equals a value, so this is
// false for it.
bool stillRuns(const ProcessStart& process) { return processStartTime(process.pid) == process.startTime; }

// Waits until none of `processes` runs any more; false when some still run
// at `deadline`.
bool awaitEnds(const std::vector<ProcessStart>& processes, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Checked before the clock, so even a deadline already past gets one look, and an empty list
    // returns true at once.
    if (std::none_of(processes.begin(), processes.end(), stillRuns)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Each process's parent, from /proc.
std::vector<std::pair<pid_t, pid_t>> parents() {
  std::vector<std::pair<pid_t, pid_t>> pairs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = parseNumber<pid_t>(entry.path().filename().string());
    // Entries such as "self" are not numbers and are skipped.
    if (!pid) continue;
    std::ifstream stream(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then left out.
    if (!std::getline(stream, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or a ")", so the fields
    // are counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent) pairs.emplace_back(*pid, parent);
  }
  return pairs;
}

// The link names the resolved executable and the paths are compared exactly, so `program` must not
// be a symbolic link. An unreadable link counts as not running it.
bool runs(pid_t pid, const std::filesystem::path& program) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && executable == program;
}

}  // namespace

std::optional<pid_t> descendantRunning(pid_t root, const std::filesystem::path& program,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (runs(root, program)) return root;
    std::vector<pid_t> below = {root};
    const auto all = parents();
    // A breadth-first walk: `below` grows while it is scanned, so it is indexed, as `push_back`
    // may invalidate iterators. Nearer descendants are found before deeper ones.
    for (std::size_t i = 0; i < below.size(); ++i) {
      for (const auto& [pid, parent] : all) {
        if (parent != below[i]) continue;
        if (runs(pid, program)) return pid;
        below.push_back(pid);
      }
    }
    // Tested after a full pass, so a zero limit still looks once. When the root has ended there is
    // no point in waiting out the limit.
    if (!processStartTime(root) || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool OpenVPNRecord::write(pid_t pid) {
  const auto started = processStartTime(pid);
  if (!started) return false;
  const ProcessStart process{pid, *started};
  MutexLock lock(mutex_);
  if (!system::writeFileAtomically(file_, std::to_string(pid) + " " + std::to_string(*started) + "\n")) return false;
  // Set only once the file is in place, so `forget` acts only on a note this object wrote.
  written_ = process;
  return true;
}

void OpenVPNRecord::forget(pid_t pid) {
  MutexLock lock(mutex_);
  // If 200 was noted after 100, the late end of 100 must not remove the note for 200.
  if (!written_ || written_->pid != pid) return;
  ::unlink(file_.c_str());
  written_.reset();
}

std::optional<ProcessStart> OpenVPNRecord::read() const {
  const auto note = readHiveNote(file_, kMaxNoteSize);
  if (!note) return std::nullopt;
  std::string_view text(*note);
  // `write` ends the note with a newline, so a text without one is refused as incomplete. "412
  // 98765\n" reads as process 412 started at 98765.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto pid = parseNumber<pid_t>(text.substr(0, space));
  const auto startTime = parseNumber<std::uint64_t>(text.substr(space + 1));
  // Zero and negative ids are refused because `kill` would take them as process groups, not as one
  // process.
  if (!pid || *pid <= 0 || !startTime) return std::nullopt;
  return ProcessStart{*pid, *startTime};
}

bool stopProcess(const ProcessStart& process, std::chrono::milliseconds grace) {
  return !stopProcesses({process}, grace).empty();
}

std::vector<ProcessStart> stopProcesses(const std::vector<ProcessStart>& processes, std::chrono::milliseconds grace) {
  // The start time is checked again right before each signal, so an id
  // that has gone to another process is left alone.
  std::vector<ProcessStart> signalled;
  for (const auto& process : processes) {
    // Processes that had already ended or could not be signalled are left out, so they are neither
    // waited for nor reported.
    if (stillRuns(process) && ::kill(process.pid, SIGTERM) == 0) signalled.push_back(process);
  }
  if (!awaitEnds(signalled, std::chrono::steady_clock::now() + grace)) {
    for (const auto& process : signalled) {
      if (stillRuns(process)) ::kill(process.pid, SIGKILL);
    }
    // Gives the killed processes up to another grace to disappear. The result is not used: the
    // list returned says which were signalled, not that each has ended.
    awaitEnds(signalled, std::chrono::steady_clock::now() + grace);
  }
  return signalled;
}

std::optional<ProcessStart> OpenVPNRecord::stopLeftover(std::chrono::milliseconds grace) {
  const auto noted = read();
  std::optional<ProcessStart> stopped;
  if (noted && stopProcess(*noted, grace)) stopped = noted;
  // Comes after the stop, so that if this hive is killed during the wait the note is still there
  // for the next one.
  discard();
  return stopped;
}

void OpenVPNRecord::discard() {
  MutexLock lock(mutex_);
  ::unlink(file_.c_str());
  // A hive killed while writing the note left its partial file beside it.
  system::removeAbandonedPartialFiles(file_.parent_path());
  // With nothing recorded, a later `forget` leaves the file alone.
  written_.reset();
}

}  // namespace vessora::hive
