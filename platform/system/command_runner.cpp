#include "platform/system/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <thread>

#include "platform/base/thread_annotations.h"
#include "platform/system/child_signals.h"

extern char** environ;

namespace vessora::system {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `bytes`; 0 when it
// is invalid; -1 when it is a valid beginning cut short.
int sequenceLength(std::string_view bytes) {
  const auto b0 = std::uint8_t(bytes[0]);
  if (b0 < 0x80) return 1;
  int length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (std::size_t(i) >= bytes.size()) return -1;
    const auto b = std::uint8_t(bytes[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

struct Child {
  pid_t pid = -1;
  int output = -1;
  int error = -1;
};

// This process's environment with `extra` ("NAME=value") in place of any
// variable of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const auto name = variable.substr(0, variable.find('=') + 1);
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.starts_with(name); });
    if (!replaced) merged.emplace_back(variable);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The pipes of a child's standard output and error, whose write ends the
// child takes and the parent closes once it has started (or failed to).
struct OutputPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};

  static std::optional<OutputPipes> open() {
    OutputPipes pipes;
    if (::pipe2(pipes.out, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(pipes.err, O_CLOEXEC) != 0) {
      ::close(pipes.out[0]);
      ::close(pipes.out[1]);
      return std::nullopt;
    }
    return pipes;
  }

  std::optional<Child> afterStart(pid_t pid, bool started) const {
    ::close(out[1]);
    ::close(err[1]);
    if (!started) {
      ::close(out[0]);
      ::close(err[0]);
      return std::nullopt;
    }
    return Child{pid, out[0], err[0]};
  }
};

std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::optional<Child> spawn(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment = {}, int input = -1) {
  // Programs are named by absolute path only: nothing is looked up in PATH.
  if (program.empty() || program[0] != '/') return std::nullopt;
  const auto pipes = OutputPipes::open();
  if (!pipes) return std::nullopt;
  const auto& [out, err] = *pipes;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  posix_spawnattr_t attributes;
  initialiseChildSignals(attributes);

  std::vector<char*> argv = argumentVector(program, arguments);

  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!extraEnvironment.empty()) {
    environment = mergedEnvironment(extraEnvironment);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                   envp.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pipes->afterStart(pid, failed == 0);
}

// The same child, forked rather than spawned, that waits for a byte on
// `gate` before it runs `program` and ends without running it when the gate
// closes first. `gateWrite` is the gate's other end, which the child must
// not hold. Between fork and exec only async-signal-safe calls are made.
std::optional<Child> spawnHeld(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnvironment, int gate, int gateWrite) {
  // The child finds out only once released that it cannot run its program;
  // a program that is not there is not started at all, as a spawn says.
  if (program.empty() || program[0] != '/' || ::access(program.c_str(), X_OK) != 0) return std::nullopt;
  const auto pipes = OutputPipes::open();
  if (!pipes) return std::nullopt;
  const auto& [out, err] = *pipes;
  std::vector<char*> argv = argumentVector(program, arguments);
  std::vector<std::string> environment = mergedEnvironment(extraEnvironment);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(gateWrite);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) ::signal(s, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
    char go = 0;
    ssize_t got;
    do {
      got = ::read(gate, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pipes->afterStart(pid, pid > 0);
}

// Reads both pipes until both are closed, handing over each read as it
// comes; false when `deadline` came first.
bool pump(const Child& child, const std::function<void(std::string_view)>& onOutput,
          const std::function<void(std::string_view)>& onError,
          std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
  std::array<pollfd, 2> fds{{{child.output, POLLIN, 0}, {child.error, POLLIN, 0}}};
  std::array<char, 16 * 1024> buffer;
  int open = 2;
  bool inTime = true;
  while (open > 0) {
    int wait = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        inTime = false;
        break;
      }
      wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    }
    if (::poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? onOutput : onError)(std::string_view(buffer.data(), std::size_t(n)));
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  return inTime;
}

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

int reap(pid_t pid) {
  int waitStatus = 0;
  while (::waitpid(pid, &waitStatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return statusOf(waitStatus);
}

// Ends a program that ran out of time: asked first (sudo passes the request
// on to what it runs), then killed; reaped either way.
int endOverdue(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int waitStatus = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &waitStatus, WNOHANG);
    if (reaped == pid) return statusOf(waitStatus);
    if (reaped < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  return reap(pid);
}

std::string decodeWhole(std::string_view bytes) {
  Utf8Stream stream;
  return stream.decode(bytes) + stream.finish();
}

}  // namespace

std::string describe(CommandError) { return "the program could not be started"; }

std::string trimCommandText(std::string text) {
  const auto firstBreak = text.find('\n');
  if (firstBreak != std::string::npos && firstBreak + 1 < text.size()) return text;
  constexpr const char* kSpace = " \t\n\r\v\f";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

std::string Utf8Stream::decode(std::string_view bytes) {
  pending_.append(bytes);
  std::string text;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const int length = sequenceLength(rest);
    if (length < 0) break;  // wait for the rest of the character
    if (length == 0) {
      text.append(kReplacement);
      rest.remove_prefix(1);
    } else {
      text.append(rest.substr(0, std::size_t(length)));
      rest.remove_prefix(std::size_t(length));
    }
  }
  pending_ = std::string(rest);
  return text;
}

std::string Utf8Stream::finish() {
  std::string text;
  for (std::size_t i = 0; i < pending_.size(); ++i) text.append(kReplacement);
  pending_.clear();
  return text;
}

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) {
  return runCommand(program, arguments, std::nullopt);
}

namespace {

CommandResult collectRun(std::optional<Child> child, std::optional<std::chrono::milliseconds> limit) {
  if (!child) return CommandResult{};
  std::string output, error;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  const bool inTime = pump(
      *child, [&](std::string_view b) { output.append(b); }, [&](std::string_view b) { error.append(b); }, deadline);
  const int status = inTime ? reap(child->pid) : endOverdue(child->pid);
  CommandResult result{trimCommandText(decodeWhole(output)), trimCommandText(decodeWhole(error)),
                       status < 0 ? std::nullopt : std::optional<int>(status)};
  result.overdue = !inTime;
  return result;
}

}  // namespace

CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<std::chrono::milliseconds> limit) {
  return collectRun(spawn(program, arguments), limit);
}

CommandResult runCommandWithInput(const std::string& program, const std::vector<std::string>& arguments, int input) {
  return collectRun(spawn(program, arguments, {}, input), std::nullopt);
}

struct RunningCommand::State {
  Mutex mutex;
  // Set once the process is reaped; from then on its id may belong to
  // another process and no signal may be sent.
  bool reaped VESSORA_GUARDED_BY(mutex) = false;
  // The write end of a held program's gate, until it is released.
  int gate VESSORA_GUARDED_BY(mutex) = -1;
};

Result<std::shared_ptr<RunningCommand>> RunningCommand::start(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               Handlers handlers,
                                                               const std::vector<std::string>& environment) {
  auto child = spawn(program, arguments, environment);
  if (!child) return CommandError::cannotStart;
  return follow(child->pid, child->output, child->error, std::make_shared<State>(), std::move(handlers));
}

Result<std::shared_ptr<RunningCommand>> RunningCommand::startHeld(const std::string& program,
                                                                   const std::vector<std::string>& arguments,
                                                                   Handlers handlers,
                                                                   const std::vector<std::string>& environment) {
  // A socket rather than a pipe: the release is sent without the SIGPIPE a
  // child that already ended would raise.
  int gate[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return CommandError::cannotStart;
  auto child = spawnHeld(program, arguments, environment, gate[0], gate[1]);
  ::close(gate[0]);
  if (!child) {
    ::close(gate[1]);
    return CommandError::cannotStart;
  }
  auto state = std::make_shared<State>();
  {
    MutexLock lock(state->mutex);
    state->gate = gate[1];
  }
  return follow(child->pid, child->output, child->error, std::move(state), std::move(handlers));
}

bool RunningCommand::release() {
  MutexLock lock(state_->mutex);
  if (state_->gate < 0) return false;
  const char go = 1;
  ssize_t written;
  do {
    written = ::send(state_->gate, &go, 1, MSG_NOSIGNAL);
  } while (written < 0 && errno == EINTR);
  ::close(std::exchange(state_->gate, -1));
  return written == 1 && !state_->reaped;
}

std::shared_ptr<RunningCommand> RunningCommand::follow(pid_t pid, int output, int error,
                                                       std::shared_ptr<State> state, Handlers handlers) {
  const Child child{pid, output, error};
  std::thread([child, state, handlers = std::move(handlers)] {
    Utf8Stream output, error;
    auto deliver = [](Utf8Stream& stream, const std::function<void(std::string)>& handler, std::string_view bytes) {
      std::string text = stream.decode(bytes);
      if (handler && !text.empty()) handler(std::move(text));
    };
    pump(
        child, [&](std::string_view b) { deliver(output, handlers.output, b); },
        [&](std::string_view b) { deliver(error, handlers.error, b); });
    if (auto rest = output.finish(); handlers.output && !rest.empty()) handlers.output(rest);
    if (auto rest = error.finish(); handlers.error && !rest.empty()) handlers.error(rest);
    // Wait without reaping, so signals sent meanwhile still reach this child.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status;
    {
      MutexLock lock(state->mutex);
      status = reap(child.pid);
      state->reaped = true;
    }
    if (handlers.termination) handlers.termination(status);
  }).detach();
  return std::shared_ptr<RunningCommand>(new RunningCommand(child.pid, std::move(state)));
}

RunningCommand::~RunningCommand() {
  // A held program never released ends without running.
  MutexLock lock(state_->mutex);
  if (state_->gate >= 0) ::close(std::exchange(state_->gate, -1));
}

bool RunningCommand::signal(int number) {
  MutexLock lock(state_->mutex);
  return !state_->reaped && ::kill(pid_, number) == 0;
}

bool RunningCommand::interrupt() { return signal(SIGINT); }

bool RunningCommand::terminate() { return signal(SIGTERM); }

}  // namespace vessora::system
