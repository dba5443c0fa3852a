#include "platform/system/helper_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <thread>

#include "platform/base/descriptor.h"
#include "platform/base/diagnostics.h"
#include "platform/base/file_contents.h"
#include "platform/system/atomic_file.h"
#include "platform/system/child_signals.h"
#include "platform/base/printable_text.h"
#include "platform/system/command_runner.h"
#include "platform/system/helper_service_log.h"
#include "platform/system/service_supervisor.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

HelperServiceError failure(const std::string& text) { return HelperServiceError{text}; }

// Each supervisor's log, and the older one it moved aside, stay below this.
constexpr std::size_t kLogLimit = 1024 * 1024;

std::string unitName(const std::string& label) { return label + ".service"; }

Result<Void> systemctl(const std::string& program, const std::vector<std::string>& arguments) {
  const auto result = runCommand(program, arguments);
  if (!result.failed()) return Void{};
  std::string line = "systemctl";
  for (const auto& argument : arguments) line += " " + argument;
  return failure(line + " failed" + (result.error.empty() ? "" : ": " + result.error));
}

// Whether `pid` still runs the supervisor that wrote `record`: a process id
// noted by a supervisor that died since may belong to anyone now.
bool isSupervisorOf(pid_t pid, const fs::path& record) {
  const auto commandLine = fileContents("/proc/" + std::to_string(pid) + "/cmdline");
  if (!commandLine) return false;
  const std::string wanted = std::string("--record") + '\0' + record.string() + '\0';
  return commandLine->find(std::string("supervise") + '\0') != std::string::npos &&
         commandLine->find(wanted) != std::string::npos;
}

// Waits until the process behind `pidfd` has ended.
bool awaitEnd(int pidfd, milliseconds wait) {
  pollfd entry{pidfd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Reads from `fd` until "ready" arrives, the writer lets go, or time runs out.
bool awaitReadyLine(int fd, milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string heard;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    heard.append(buffer, static_cast<std::size_t>(n));
    if (heard.find("ready\n") != std::string::npos) return true;
  }
}

}  // namespace

Result<Void> SystemdHelperService::start(const Job& job) {
  for (const auto& arguments : {std::vector<std::string>{"daemon-reload"},
                                std::vector<std::string>{"enable", unitName(job.label)},
                                std::vector<std::string>{"restart", unitName(job.label)}}) {
    if (auto done = systemctl(systemctl_, arguments); !done) return done.error();
  }
  return Void{};
}

void SystemdHelperService::stop(const std::string& label) {
  // A unit that is not loaded answers with an error: nothing to stop.
  [[maybe_unused]] auto stopped = systemctl(systemctl_, {"stop", unitName(label)});
  [[maybe_unused]] auto disabled = systemctl(systemctl_, {"disable", unitName(label)});
}

void SystemdHelperService::reload() { [[maybe_unused]] auto reloaded = systemctl(systemctl_, {"daemon-reload"}); }

fs::path SupervisedHelperService::recordPath(const std::string& label) const {
  return options_.runtimeFolder / (label + ".supervisor");
}

fs::path SupervisedHelperService::logPath(const std::string& label) const {
  return options_.runtimeFolder / (label + ".log");
}

std::vector<std::string> superviseArguments(const HelperService::Job& job, const fs::path& record,
                                            const fs::path& log) {
  std::vector<std::string> arguments = {"supervise", "--label", job.label, "--description", job.description.string(),
                                        "--record", record.string(), "--log", log.string(), "--"};
  arguments.insert(arguments.end(), job.programArguments.begin(), job.programArguments.end());
  return arguments;
}

Result<Void> SupervisedHelperService::start(const Job& job) {
  stop(job.label);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return failure("no pipe for the supervisor of " + job.label);
  Descriptor readEnd(ends[0]), writeEnd(ends[1]);
  const std::string log = logPath(job.label).string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Root's supervisor keeps nothing of the installer's folder, a person's
  // clone perhaps: it starts, and dumps a core, in "/".
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  // Appended to: what an earlier run said stays, within the log's bound.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  // Its own session: the installer, and the terminal or application that
  // ran it, may end without taking the helper along.
  posix_spawnattr_t attributes;
  initialiseChildSignals(attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> arguments = superviseArguments(job, recordPath(job.label), logPath(job.label));
  arguments.insert(arguments.begin(), options_.supervisor.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A service's environment is its own, not that of whoever installed it
  // (pkexec's PKEXEC_UID among it).
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* environment[] = {path, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return failure("the supervisor of " + job.label + " cannot be started");
  // Reaped here should it end while this process still runs.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  writeEnd.reset();
  if (!awaitReadyLine(readEnd.get(), options_.readyWait)) {
    stop(job.label);
    return failure(job.label + " did not come up under its supervisor (see " + log + ")");
  }
  return Void{};
}

std::optional<std::pair<pid_t, Descriptor>> SupervisedHelperService::runningSupervisor(const std::string& label) const {
  const fs::path record = recordPath(label);
  const auto text = fileContents(record);
  if (!text) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), pid);
  if (error != std::errc() || pid <= 1) return std::nullopt;
  Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Checked after the descriptor is held, so the id cannot change hands in
  // between.
  if (!pidfd.valid() || !isSupervisorOf(pid, record)) return std::nullopt;
  return std::pair{pid, std::move(pidfd)};
}

void SupervisedHelperService::stop(const std::string& label) {
  const fs::path record = recordPath(label);
  std::error_code ignored;
  const auto running = runningSupervisor(label);
  if (!running) {
    fs::remove(record, ignored);
    return;
  }
  const auto& [pid, pidfd] = *running;
  ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGTERM, nullptr, 0);
  if (!awaitEnd(pidfd.get(), options_.stopWait)) {
    // Its helper runs in its process group: both go.
    diagnostics::report(diagnostics::Level::warning, "helper-service", label + ": supervisor did not stop; killed");
    ::kill(-pid, SIGKILL);
    awaitEnd(pidfd.get(), options_.stopWait);
  }
  fs::remove(record, ignored);
}

Result<Void> SupervisedHelperService::renew(const Job& job) {
  // Only a supervisor started from this program's path: an update of one
  // bundle leaves another installation's helpers alone.
  const auto running = runningSupervisor(job.label);
  if (!running) return Void{};
  const auto commandLine = fileContents("/proc/" + std::to_string(running->first) + "/cmdline").value_or("");
  if (commandLine.substr(0, commandLine.find('\0')) != options_.supervisor.string()) return Void{};
  return start(job);
}

int runSupervisor(const std::vector<std::string>& arguments) {
  HelperService::Job job;
  fs::path record;
  fs::path logFile;
  std::size_t at = 0;
  for (; at + 1 < arguments.size() && arguments[at] != "--"; at += 2) {
    if (arguments[at] == "--label") job.label = arguments[at + 1];
    else if (arguments[at] == "--description") job.description = arguments[at + 1];
    else if (arguments[at] == "--record") record = arguments[at + 1];
    else if (arguments[at] == "--log") logFile = arguments[at + 1];
    else break;
  }
  if (at >= arguments.size() || arguments[at] != "--" || job.label.empty() || record.empty() || logFile.empty()) {
    diagnostics::report(diagnostics::Level::error, "supervisor", "usage: supervise --label L --description D "
                                                                 "--record R --log F -- PROGRAM [ARGUMENTS...]");
    return 2;
  }
  // The helper's lines and the supervisor's own share the log, as a
  // service manager's journal holds both.
  auto log = std::make_shared<HelperServiceLog>(logFile, kLogLimit);
  diagnostics::setSink([log](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    log->write(printableText(std::string(subsystem) + ": " + std::string(text)) + "\n");
  });
  job.programArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, arguments.end());

  // Taken before any thread starts, so only the wait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (!writeFileAtomically(record, std::to_string(::getpid()) + "\n", 0644)) {
    diagnostics::report(diagnostics::Level::error, "supervisor", "cannot write " + record.string());
    return 1;
  }
  // Within the installer's own wait for the ready line.
  auto supervisor = ServiceSupervisor::make(
      {.readyWait = std::chrono::seconds(25), .programOutput = [log](std::string_view chunk) { log->write(chunk); }});
  auto started = supervisor->start({job.label, job.programArguments, job.description, job.label + " ready"});
  if (!started) {
    diagnostics::report(diagnostics::Level::error, "supervisor", job.label + ": " + started.error().description());
    supervisor->stop(job.label);
    std::error_code ignored;
    fs::remove(record, ignored);
    return 1;
  }
  // The installer waits for this line; after it nothing more is said there.
  [[maybe_unused]] const ssize_t said = ::write(1, "ready\n", 6);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, 1);
    ::close(devNull);
  }

  const timespec tick{0, 200 * 1000 * 1000};
  for (;;) {
    const int signal = ::sigtimedwait(&stopSignals, nullptr, &tick);
    if (signal > 0) break;
    if (!supervisor->active(job.label)) break;
  }
  supervisor->stop(job.label);
  // Removed only while it still names this process: a newer supervisor
  // may have taken its place.
  if (fileContents(record) == std::to_string(::getpid()) + "\n") {
    std::error_code ignored;
    fs::remove(record, ignored);
  }
  return 0;
}

}  // namespace vessora::system
