/*
 * Forwards keychain operations to a separate agent process over a socket pair and returns its
 * replies. Each public operation builds a request and goes through call(), which starts the agent
 * if needed, writes the request and waits for the answer. The mutex is held for that whole
 * exchange, so requests and replies pair up by order alone. The link and the process id are set
 * together by startAgent() and cleared together by letGo(), after a failed exchange, when idle or
 * on destruction.
 */
#include "platform/keychain/agent_backend.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <thread>

#include "platform/dispatch/queue.h"
#include "platform/system/child_signals.h"

extern char **environ;

namespace vessora::keychain {

namespace {

// Callers get this same result whether the agent could not be started or gave no usable reply.
Found unavailable() { return Found{notAvailable, {}}; }

}  // namespace

AgentBackend::AgentBackend(std::filesystem::path program, std::chrono::milliseconds idle)
    : program_(std::move(program)), idle_(idle) {}

AgentBackend::~AgentBackend() {
  MutexLock lock(mutex_);
  letGo();
}

Status AgentBackend::add(const Attributes &attributes, const Data &value) {
  return call({.operation = agent::Request::Operation::add, .attributes = attributes, .value = value}).status;
}

Status AgentBackend::update(const Query &query, const Data &value, std::optional<Accessibility> accessible) {
  using Operation = agent::Request::Operation;
  return call({.operation = Operation::update, .query = query, .value = value, .accessible = accessible}).status;
}

Found AgentBackend::copyMatching(const Query &query) {
  return call({.operation = agent::Request::Operation::copyMatching, .query = query});
}

Status AgentBackend::remove(const Query &query) {
  return call({.operation = agent::Request::Operation::remove, .query = query}).status;
}

// The result is dropped; if this fails, the next operation tries to start the agent again.
void AgentBackend::open() { call({.operation = agent::Request::Operation::open}); }

pid_t AgentBackend::agentProcess() const {
  // Waits for a call in progress to finish, since call() holds the mutex while it reads the reply.
  MutexLock lock(mutex_);
  return agent_;
}

Found AgentBackend::call(const agent::Request &request) {
  const auto message = agent::encode(request);
  std::optional<Found> reply;
  std::uint64_t number = 0;
  {
    MutexLock lock(mutex_);
    // A message the agent could not take was never read: an agent that went
    // away since the last call is started again and asked once more.
    bool sent = false;
    // Only a failed write is repeated. After a successful write the agent may already have acted,
    // and sending an add again could then apply it twice.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
      if (!link_.valid() && !startAgent()) return unavailable();
      sent = agent::writeMessage(link_.get(), message);
      if (!sent) letGo();
    }
    if (sent) {
      if (const auto bytes = agent::readMessage(link_.get())) reply = agent::decodeReply(*bytes);
      // Once a reply is missing the link is out of step: the next call starts
      // a new agent.
      if (!reply) letGo();
    }
    // Numbered under the lock so that the timer below can tell whether another call came after
    // this one. With an idle time of 5 s, if call 3 ends at 0 s and call 4 at 2 s, the timer at 5
    // s sees 4 and does nothing, and the one at 7 s lets the agent go.
    number = ++calls_;
  }
  // The weak pointer keeps a pending timer from prolonging the backend's life. It requires the
  // backend to be owned by a shared_ptr: otherwise it is empty and the idle release never happens.
  dispatch::Queue::global().asyncAfter(idle_, [weak = weak_from_this(), number] {
    if (auto self = weak.lock()) self->letGoIfIdle(number);
  });
  return reply.value_or(unavailable());
}

bool AgentBackend::startAgent() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so the socket has to be copied to descriptor 0 before
  // everything from 3 up is closed. The copy does not inherit close-on-exec and so survives into
  // the agent.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Nothing else of the application's reaches the agent, whatever was
  // opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  system::initialiseChildSignals(attributes);

  const std::string program = program_.string();
  char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself. The members are assigned only after this test, so
  // a failed start leaves no half-set state.
  if (failed != 0) return false;
  link_ = std::move(ours);
  agent_ = pid;
  return true;
}

void AgentBackend::letGo() {
  // The agent ends once its link closes.
  link_.reset();
  if (agent_ < 0) return;
  // The wait reaps the ended process so that it does not remain a zombie. It runs on its own
  // thread because the caller holds the mutex and the agent may take a while to exit; the pid is
  // copied since agent_ is cleared next.
  std::thread([pid = agent_] { ::waitpid(pid, nullptr, 0); }).detach();
  agent_ = -1;
}

void AgentBackend::letGoIfIdle(std::uint64_t callNumber) {
  MutexLock lock(mutex_);
  if (calls_ == callNumber) letGo();
}

std::filesystem::path bundledAgent() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // For a program at /opt/app/bin/main this gives /opt/app/bin/keychain-agent. If the link cannot
  // be read the path is empty, and starting an agent from it fails.
  return error ? std::filesystem::path() : program.parent_path() / "keychain-agent";
}

}  // namespace vessora::keychain
