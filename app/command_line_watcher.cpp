// What another local user reads of our command lines, for the link tests.
//
//   command_line_watcher watch MARKER WITNESS
//     Reads /proc/*/cmdline over and over until SIGTERM, as whoever runs it
//     (the tests run it as a user of its own). Prints "hit PID COMM" for
//     each process whose command line held MARKER, and at the end
//     "witnessed N", the processes whose command line held WITNESS: proof
//     that the watcher could read the processes it was meant to.
//
//   command_line_watcher expose MARKER PROGRAM [ARGUMENTS...]
//     Starts PROGRAM and reads nothing but its command line, from the end of
//     exec, until MARKER is gone from it; prints "exposed MICROSECONDS
//     threads COUNT" (or "kept threads COUNT" when the program ended or 10 s
//     passed with MARKER still there), COUNT being the most threads the
//     program ran while MARKER showed; then ends the program with SIGTERM and
//     exits with 0 once it has ended.
//
// A plain program without the sanitizers: its loop must be fast enough to
// see a window of microseconds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// Empty when the process is gone or not readable.
std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// The 20th field of /proc/PID/stat; 0 when gone.
long threadsOf(const std::string& statPath) {
  const std::string stat = readFile(statPath);
  // The command in brackets may hold spaces: fields are counted after it.
  auto at = stat.rfind(')');
  for (int field = 2; at != std::string::npos && field < 20; ++field) at = stat.find(' ', at + 1);
  return at == std::string::npos ? 0 : std::strtol(stat.c_str() + at + 1, nullptr, 10);
}

long long nowMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int watch(const std::string& marker, const std::string& witness) {
  struct sigaction action{};
  action.sa_handler = requestStop;
  ::sigaction(SIGTERM, &action, nullptr);
  const std::string self = std::to_string(::getpid());
  std::set<std::string> hits, witnessed;
  std::printf("watching\n");
  std::fflush(stdout);
  while (!stopRequested) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 2;
    while (const dirent* entry = ::readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
      const std::string commandLine = readFile("/proc/" + pid + "/cmdline");
      if (commandLine.find(witness) != std::string::npos) witnessed.insert(pid);
      if (commandLine.find(marker) != std::string::npos && hits.insert(pid).second) {
        std::string comm = readFile("/proc/" + pid + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::printf("hit %s %s\n", pid.c_str(), comm.c_str());
        std::fflush(stdout);
      }
    }
    ::closedir(proc);
  }
  std::printf("witnessed %zu\n", witnessed.size());
  std::fflush(stdout);
  return 0;
}

int expose(const std::string& marker, char** program) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return 2;
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    ::execv(program[0], program);
    ::_exit(127);
  }
  ::close(ready[1]);
  // The pipe's last writer closes with a successful exec.
  char ignored = 0;
  while (::read(ready[0], &ignored, 1) < 0) {
  }
  const long long exec = nowMicroseconds();
  ::close(ready[0]);
  const std::string proc = "/proc/" + std::to_string(child);
  long long gone = -1;
  long threads = 0;
  while (nowMicroseconds() - exec < 10000000) {
    // Counted before the command line is read: a count taken while the
    // marker still shows after it.
    const long running = threadsOf(proc + "/stat");
    const std::string commandLine = readFile(proc + "/cmdline");
    if (commandLine.empty()) break;  // ended, or a zombie
    if (commandLine.find(marker) == std::string::npos) {
      gone = nowMicroseconds();
      break;
    }
    if (running > threads) threads = running;
  }
  if (gone < 0) {
    std::printf("kept threads %ld\n", threads);
  } else {
    std::printf("exposed %lld threads %ld\n", gone - exec, threads);
  }
  std::fflush(stdout);
  ::kill(child, SIGTERM);
  // A program that does not end on the signal within 30 s is killed.
  for (int waited = 0; ::waitpid(child, nullptr, WNOHANG) == 0; ++waited) {
    if (waited == 3000) ::kill(child, SIGKILL);
    ::usleep(10000);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "watch") == 0) return watch(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "expose") == 0) return expose(argv[2], argv + 3);
  std::fprintf(stderr, "usage: command_line_watcher watch MARKER WITNESS | expose MARKER PROGRAM [ARGUMENTS...]\n");
  return 2;
}
