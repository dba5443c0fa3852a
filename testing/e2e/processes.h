#pragma once

#include <string>
#include <vector>

namespace vessora::testing {

// A process as /proc shows it at one moment.
struct ProcessEntry {
  int pid = 0;
  int parent = 0;
  char state = '?';
  // The kernel's short command name (at most 15 characters).
  std::string name;
  // The target of its ns/net link ("net:[inode]"); empty when unreadable.
  std::string network;
};

// Every process of the machine now.
std::vector<ProcessEntry> runningProcesses();
// Those named `name` in this process's network namespace: in a world of
// its own, the world's.
std::vector<ProcessEntry> processesHere(const std::string& name);
// The ids of those here whose program file is named `fileName`, read from
// their command lines: for a name longer than the kernel's short one.
std::vector<int> programsHere(const std::string& fileName);

}  // namespace vessora::testing
