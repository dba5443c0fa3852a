/*
 * Hands out numbered IKE daemons that share one slot, and finds those an earlier hive left
 * running. Leftovers come from two sources, the notes in the folder and a scan of /proc for the
 * configuration variable, merged without duplicates. The notes lie in the folder that
 * removeLeftovers() deletes, so leftovers() has to be read and its processes ended before that.
 */
#include "helpers/hive/ike_daemons.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "helpers/hive/earlier_hive_processes.h"
#include "helpers/hive/ike_daemon.h"

namespace vessora::hive {
namespace {

constexpr char kIKEDaemonNotePrefix[] = "daemon-";

// The whole name must be a positive number: "412" gives 412, while "self", "12a" and "0" give
// nothing.
std::optional<pid_t> daemonProcessId(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The daemons an earlier hive started from `program` (see
// startedByAnEarlierHive) with a configuration inside `folder`.
std::vector<ProcessStart> daemonsConfiguredIn(const std::filesystem::path& folder,
                                              const std::filesystem::path& program) {
  // The closing slash keeps out folders that merely begin alike, such as "daemons-other" beside
  // "daemons".
  const std::string wanted = std::string(kIKEDaemonConfigurationVariable) + "=" + folder.string() + "/";
  std::vector<pid_t> configured;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = daemonProcessId(entry.path().filename().string());
    if (!pid || *pid == ::getpid()) continue;
    std::ifstream stream(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Entries in environ end with a NUL byte. Matching only at the start of an entry keeps the
    // text from counting inside another variable's value, and the clamp to size() covers a last
    // entry without its NUL.
    for (std::size_t start = 0; start < environment.size();) {
      const auto end = std::min(environment.find('\0', start), environment.size());
      if (environment.compare(start, wanted.size(), wanted) == 0 && end - start > wanted.size()) {
        configured.push_back(*pid);
        break;
      }
      start = end + 1;
    }
  }
  return startedByAnEarlierHive(configured, {program});
}

}  // namespace

IKEDaemons::IKEDaemons(Options options)
    : options_(std::move(options)), slot_(std::make_shared<IKEDaemonSlot>()) {}

std::vector<ProcessStart> IKEDaemons::leftovers() const {
  std::vector<ProcessStart> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(options_.folder, error)) {
    if (!entry.path().filename().string().starts_with(kIKEDaemonNotePrefix)) continue;
    if (const auto noted = OpenVPNRecord(entry.path()).read()) found.push_back(*noted);
  }
  // A noted daemon usually turns up in this scan as well, so it is added only when its note did
  // not already give it.
  for (const auto& process : daemonsConfiguredIn(options_.folder, options_.program)) {
    if (std::find(found.begin(), found.end(), process) == found.end()) found.push_back(process);
  }
  return found;
}

void IKEDaemons::removeLeftovers() {
  std::error_code error;
  std::filesystem::remove_all(options_.folder, error);
}

std::shared_ptr<IKEDaemon> IKEDaemons::make() {
  // Counts from 1, so the first daemon gets the folder "1" and the note "daemon-1" next to it.
  const auto number = std::to_string(++made_);
  return std::make_shared<IKEDaemon>(IKEDaemon::Options{
      options_.program, options_.folder / number,
      std::make_shared<OpenVPNRecord>(options_.folder / (kIKEDaemonNotePrefix + number)), slot_, options_.log});
}

}  // namespace vessora::hive
