/*
 * Picks out of a list of process ids those that run a known program as root and whose line of
 * parents ends where orphans are taken in. A first pass qualifies each id through /proc; the
 * second climbs from each qualified process through other qualified ones. Whatever cannot be read
 * leaves a process out instead of failing the call.
 */
#include "helpers/hive/earlier_hive_processes.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace vessora::hive {
namespace {

namespace fs = std::filesystem;

struct Identity {
  pid_t parent = 0;
  bool rootThroughout = false;
};

// A process that has ended has no status file, so the loop reads nothing and the result is none.
std::optional<Identity> identityOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::optional<pid_t> parent;
  std::optional<bool> root;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "PPid:") {
      if (pid_t value = 0; fields >> value) parent = value;
    } else if (key == "Uid:") {
      uid_t real = 1, effective = 1, saved = 1;
      // The line lists the real, effective and saved ids in this order. "0 0 0" gives true; a
      // set-uid program started by user 1000 shows "1000 0 0" and gives false.
      if (fields >> real >> effective >> saved) root = real == 0 && effective == 0 && saved == 0;
    }
  }
  if (!parent || !root) return std::nullopt;
  return Identity{*parent, *root};
}

// Where the children of a hive that died went: to the first process, or to
// a subreaper above that hive, which is above this process too.
std::set<pid_t> whereOrphansGo() {
  std::set<pid_t> parents = {1};
  // Ids may be reused between two reads, so a parent met twice ends the walk.
  for (pid_t above = ::getppid(); above > 1 && parents.insert(above).second;) {
    const auto identity = identityOf(above);
    if (!identity) break;
    above = identity->parent;
  }
  return parents;
}

}  // namespace

std::vector<ProcessStart> startedByAnEarlierHive(const std::vector<pid_t>& candidates,
                                                 const std::vector<fs::path>& programs) {
  std::vector<fs::path> known;
  for (const auto& program : programs) {
    std::error_code error;
    // The exe link names the resolved file, so the programs are resolved too; one that does not
    // exist is left out.
    if (auto canonical = fs::canonical(program, error); !error) known.push_back(std::move(canonical));
  }
  struct Candidate {
    pid_t parent;
    std::uint64_t startTime;
  };
  std::map<pid_t, Candidate> qualified;
  for (const pid_t pid : candidates) {
    // Read before and checked after: an id that went to another process
    // meanwhile is not taken for the one looked at.
    const auto started = processStartTime(pid);
    const auto identity = identityOf(pid);
    if (!started || !identity || !identity->rootThroughout) continue;
    std::error_code error;
    const auto program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || std::find(known.begin(), known.end(), program) == known.end()) continue;
    if (processStartTime(pid) == started) qualified[pid] = {identity->parent, *started};
  }
  const auto orphanParents = whereOrphansGo();
  std::vector<ProcessStart> found;
  for (const auto& [pid, candidate] : qualified) {
    pid_t above = candidate.parent;
    // The step limit ends the climb even if parents read at different times form a circle. With 50
    // under 1 and 51 under 50, both qualified, 51 climbs to 50 and then to 1, so both are found.
    for (std::size_t step = 0; step < qualified.size() && qualified.contains(above); ++step) {
      above = qualified.at(above).parent;
    }
    if (orphanParents.contains(above)) found.push_back({pid, candidate.startTime});
  }
  return found;
}

}  // namespace vessora::hive
