/*
 * Starts a real process with a chosen program, arguments, environment and user, and publishes its
 * id only once /proc shows it running that program. A plain child is forked once; an orphan is
 * forked by a middle process that reports the id through a pipe and exits. If the constructor
 * returns early, `pid_` stays 0, which `runs`, `pause` and the destructor take as no process.
 */
#include "testing/tools/stand_in_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/file_contents.h"

namespace vessora::testing {
namespace {

namespace fs = std::filesystem;

// The list points into `texts`, which must stay alive and unchanged until the exec. The closing
// null is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// Runs in a child of a process with threads: nothing but system calls.
[[noreturn]] void become(const char* program, char* const* arguments, char* const* environment,
                         std::optional<uid_t> user, gid_t group) {
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  // Groups go first: changing them needs the root rights that setresuid gives up.
  if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
               ::setresuid(*user, *user, *user) != 0)) {
    ::_exit(126);
  }
  ::execve(program, arguments, environment);
  ::_exit(127);
}

}  // namespace

uid_t StandInProcess::nobody() {
  const passwd* entry = ::getpwnam("nobody");
  return entry ? entry->pw_uid : 65534;
}

StandInProcess::StandInProcess(Options options) : child_(!options.orphaned) {
  // Resolved of links, because the wait below compares it with the path /proc reports.
  program_ = fs::canonical(options.program);
  gid_t group = 0;
  if (options.setUidBy) {
    fs::permissions(options.copyFolder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    const fs::path copy = options.copyFolder / ("set-uid-" + program_.filename().string());
    if (!fs::exists(copy)) {
      fs::copy_file(program_, copy);
      // The owner is set before the mode, since chown clears the set-uid bit on Linux.
      if (::chown(copy.c_str(), 0, 0) != 0 || ::chmod(copy.c_str(), 04755) != 0) return;
    }
    program_ = copy;
    const passwd* entry = ::getpwuid(*options.setUidBy);
    group = entry ? entry->pw_gid : 65534;
  }
  // Strings and pointer lists are made before the fork, because the child must not allocate
  // memory.
  std::string program = program_.string();
  auto arguments = pointers(options.arguments);
  auto environment = pointers(options.environment);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return;
  const pid_t started = ::fork();
  if (started == 0) {
    if (!options.orphaned) become(program.c_str(), arguments.data(), environment.data(), options.setUidBy, group);
    const pid_t orphan = ::fork();
    if (orphan == 0) become(program.c_str(), arguments.data(), environment.data(), options.setUidBy, group);
    // A failed second fork is reported as -1, which the check of `pid` after the read catches.
    [[maybe_unused]] const ssize_t written = ::write(report[1], &orphan, sizeof orphan);
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t pid = started;
  if (started > 0 && options.orphaned) {
    // A middle process that dies before writing closes the pipe, so the read comes up short and 0
    // stands for failure.
    if (::read(report[0], &pid, sizeof pid) != sizeof pid) pid = 0;
    ::waitpid(started, nullptr, 0);
  }
  ::close(report[0]);
  if (pid <= 0) return;
  // Ready once it runs the program, its exec done.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    std::error_code error;
    // Between fork and exec this link still names the test's own executable, so a mere existing id
    // would not do.
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program_) {
      pid_ = pid;
      return;
    }
  }
  ::kill(pid, SIGKILL);
  // An orphan is not this process's child and cannot be waited for here.
  if (child_) ::waitpid(pid, nullptr, 0);
}

StandInProcess::~StandInProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  if (child_) {
    ::waitpid(pid_, nullptr, 0);
    return;
  }
  // Whoever took it over reaps it.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       runs() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool StandInProcess::runs() const {
  if (pid_ <= 0) return false;
  const std::string stat = fileContents("/proc/" + std::to_string(pid_) + "/stat").value_or("");
  const auto close = stat.rfind(')');
  // The state letter stands two places after the parenthesis that closes the name. The name may
  // hold one itself, hence the search from the end: in "42 (a) b) S" the last is at 8 and the
  // letter at 10. An unreadable file gives an empty text and so false.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool StandInProcess::pause() const { return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }

}  // namespace vessora::testing
