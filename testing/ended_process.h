#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace vessora::testing {

// A process id that no process has any more: a child's, after it ended.
inline std::string endedProcessId() {
  pid_t pid = 0;
  char name[] = "true";
  char* argv[] = {name, nullptr};
  if (::posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) != 0) return "0";
  ::waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

}  // namespace vessora::testing
