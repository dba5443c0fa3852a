#include "platform/ipc/listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ipc/connection.h"
#include "platform/ipc/log.h"

namespace vessora::ipc {

struct Listener::State {
  std::filesystem::path path;
  PeerRequirement requirement;
  std::mutex mutex;
  int fd = -1;
  // The socket file this listener made; a later listener may have replaced it.
  dev_t device = 0;
  ino_t inode = 0;
  bool resumed = false;
  Delegate delegate;
  // Held while the delegate runs, so that after `invalidate` returns it is
  // never called again.
  std::mutex delegateMutex;
  bool invalidated = false;
  std::thread::id acceptThread;

  void acceptLoop();
  void admit(int socket);
};

std::string describe(ListenerError) { return "cannot listen on the service socket"; }

Result<std::shared_ptr<Listener>> Listener::forService(const std::filesystem::path& root, const std::string& serviceName,
                                                       PeerRequirement requirement) {
  auto state = std::make_shared<State>();
  state->path = socketPath(root, serviceName);
  state->requirement = std::move(requirement);
  const std::string path = state->path.string();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ListenerError::cannotListen;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  std::error_code error;
  std::filesystem::create_directories(root, error);
  // A socket left behind by an earlier run is replaced; anything else at the
  // path is not ours to remove.
  struct stat existing{};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return ListenerError::cannotListen;
    ::unlink(path.c_str());
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ListenerError::cannotListen;
  // Any local user may connect; who may stay is decided by the peer check.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0666) != 0 ||
      ::listen(fd, 16) != 0) {
    detail::log("cannot listen on " + path + ": " + std::strerror(errno));
    ::close(fd);
    return ListenerError::cannotListen;
  }
  struct stat bound{};
  ::lstat(path.c_str(), &bound);
  state->device = bound.st_dev;
  state->inode = bound.st_ino;
  state->fd = fd;
  return std::shared_ptr<Listener>(new Listener(std::move(state)));
}

Listener::~Listener() { invalidate(); }

const std::filesystem::path& Listener::path() const { return state_->path; }

void Listener::setDelegate(Delegate delegate) {
  std::lock_guard lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void Listener::resume() {
  std::lock_guard lock(state_->mutex);
  if (state_->resumed || state_->fd < 0) return;
  state_->resumed = true;
  std::thread([state = state_] { state->acceptLoop(); }).detach();
}

void Listener::invalidate() {
  bool onAcceptThread;
  {
    std::lock_guard lock(state_->mutex);
    onAcceptThread = std::this_thread::get_id() == state_->acceptThread;
  }
  {
    std::unique_lock delegateLock(state_->delegateMutex, std::defer_lock);
    // The delegate itself may invalidate its listener.
    if (!onAcceptThread) delegateLock.lock();
    state_->invalidated = true;
  }
  std::lock_guard lock(state_->mutex);
  if (state_->fd < 0) return;
  struct stat current{};
  if (::lstat(state_->path.c_str(), &current) == 0 && current.st_dev == state_->device &&
      current.st_ino == state_->inode) {
    ::unlink(state_->path.c_str());
  }
  if (state_->resumed) {
    // Wakes the accept loop, which closes the socket itself.
    ::shutdown(state_->fd, SHUT_RDWR);
  } else {
    ::close(state_->fd);
    state_->fd = -1;
  }
}

void Listener::State::acceptLoop() {
  int listening;
  {
    std::lock_guard lock(mutex);
    acceptThread = std::this_thread::get_id();
    listening = fd;
  }
  for (;;) {
    int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    admit(socket);
  }
  std::lock_guard lock(mutex);
  ::close(fd);
  fd = -1;
}

void Listener::State::admit(int socket) {
  auto peer = peerCredentials(socket);
  if (!peer || !requirement.admits(*peer)) {
    detail::log("refused a connection from pid " + (peer ? std::to_string(peer->pid) : std::string("?")) + " (" +
                (peer ? peer->executable.string() : std::string()) + ")");
    ::close(socket);
    return;
  }
  Delegate accept;
  {
    std::lock_guard lock(mutex);
    accept = delegate;
  }
  auto connection = Connection::adopt(socket, std::move(*peer));
  std::lock_guard delegateLock(delegateMutex);
  if (invalidated || !accept || !accept(connection)) connection->invalidate();
}

}  // namespace vessora::ipc
