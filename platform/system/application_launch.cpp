/*
 * Spawns a program detached from its caller and leaves a background thread to collect its exit
 * status.
 */
#include "platform/system/application_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/system/child_signals.h"

extern char** environ;

namespace vessora::system {

std::string describe(LaunchError) { return "the application could not be started"; }

Result<pid_t> launchApplication(const std::filesystem::path& executable) {
  // A relative path would be looked up from the caller's working directory.
  if (!executable.is_absolute()) return LaunchError::cannotLaunch;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  posix_spawnattr_t attributes;
  // A session leader's session id equals its process id.
  initialiseChildSignals(attributes, POSIX_SPAWN_SETSID);

  // Owns the characters that argv points to, so it has to live until the spawn call returns.
  const std::string program = executable.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno; 0 means the child was
  // started.
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return LaunchError::cannotLaunch;
  // Reaped here so an application that ends while the caller still runs
  // leaves no zombie behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

}  // namespace vessora::system
