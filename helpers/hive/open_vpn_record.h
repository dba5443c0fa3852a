#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/process_start.h"
#include "platform/base/thread_annotations.h"

namespace vessora::hive {

// A process as the kernel knows it: its id and when it started, in clock
// ticks after boot. Ids are reused; the pair is not.
struct ProcessStart {
  pid_t pid = 0;
  std::uint64_t startTime = 0;

  bool operator==(const ProcessStart&) const = default;
};

// Ends `process` if it still runs, i.e. its id started at the noted time:
// SIGTERM, then SIGKILL once `grace` has passed; false when it no longer ran.
bool stopProcess(const ProcessStart& process, std::chrono::milliseconds grace);
// Ends those of `processes` that still run, all at once: SIGTERM to each,
// then SIGKILL to any still running once `grace` has passed since, so the
// whole takes one grace however many there are; gives those signalled.
std::vector<ProcessStart> stopProcesses(const std::vector<ProcessStart>& processes, std::chrono::milliseconds grace);

// The first process, `root` itself or one below it, that runs `program`,
// looked for until `limit` has passed; none when there is none by then.
std::optional<pid_t> descendantRunning(pid_t root, const std::filesystem::path& program,
                                       std::chrono::milliseconds limit);

// The note of the OpenVPN child this hive runs, kept where a hive started
// after this one was killed finds it: that child outlives a killed hive and
// holds the tunnel, and it is the only OpenVPN a new hive may stop at start.
class OpenVPNRecord {
 public:
  // `file` lies directly in a folder that only root can change.
  explicit OpenVPNRecord(std::filesystem::path file) : file_(std::move(file)) {}

  // Notes `pid` with its start time; false when it already ended or the
  // note cannot be written.
  bool write(pid_t pid);
  // Removes the note when it is still the one written for `pid`: a child
  // that ended leaves the note of a newer one in place.
  void forget(pid_t pid);
  // The process noted, read without following a link; none when there is
  // no readable note.
  std::optional<ProcessStart> read() const;

  // Ends the noted process if it still runs, i.e. its id started at the
  // noted time: SIGTERM, then SIGKILL once `grace` has passed. Removes the
  // note either way, and what a killed writer left of a note beside it;
  // gives the noted process when a signal was sent.
  std::optional<ProcessStart> stopLeftover(std::chrono::milliseconds grace);
  // Removes the note, and what a killed writer left of a note beside it.
  void discard();

 private:
  std::filesystem::path file_;
  // Children of different connections end on their runners' threads.
  Mutex mutex_;
  std::optional<ProcessStart> written_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::hive
