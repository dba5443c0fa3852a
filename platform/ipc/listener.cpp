/*
 * Binds a Unix-domain socket in a vetted folder and hands admitted connections to a delegate.
 * `forService` checks the folder, replaces a stale socket and starts listening; `resume` then
 * starts the thread that runs `acceptLoop`. Each accepted socket goes through `admit`: peer check,
 * per-user slot, adoption as a Connection, then the delegate's answer. The Listener and its accept
 * thread share one State, whose `mutex` guards the changing members while `delegateMutex` orders
 * delegate calls against `invalidate`. Set the delegate before resuming, because a connection that
 * finds none is invalidated.
 */
#include "platform/ipc/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/log.h"

namespace vessora::ipc {

namespace {

SocketFolderError folderError(const std::filesystem::path& folder, const std::string& problem) {
  return {"socket folder " + folder.string() + " " + problem};
}

// Only root and the daemon's own user may own the folder that holds the
// socket folder, and nobody else may rename entries in it.
Result<Void> checkParent(const std::filesystem::path& parent) {
  Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status{};
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0) return folderError(parent, "cannot be opened");
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    return folderError(parent, "is owned by uid " + std::to_string(status.st_uid));
  }
  // The sticky bit makes a shared parent acceptable, since others may add entries but not rename
  // ours: 1777 passes, 0775 is refused.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX)) {
    return folderError(parent, "is writable by others");
  }
  return Void{};
}

}  // namespace

std::string describe(ListenerError) { return "cannot listen on the service socket"; }

Result<Void> prepareSocketFolder(const std::filesystem::path& root) {
  if (root.empty()) return folderError(root, "is not set");
  auto absolute = std::filesystem::absolute(root).lexically_normal();
  // A trailing slash leaves an empty last component. "/run/x/" is cut to "/run/x" here; otherwise
  // the parent check would look at the folder itself instead of the one holding it.
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  if (auto parent = checkParent(absolute.parent_path()); !parent) return parent.error();

  bool created = false;
  // The result of mkdir itself tells whether the folder is new. Only a new one gets its owner and
  // mode set below.
  if (::mkdir(absolute.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return folderError(absolute, std::string("cannot be created: ") + std::strerror(errno));
  }
  Descriptor folder(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    // With O_DIRECTORY and O_NOFOLLOW together Linux can answer ENOTDIR for a link as well as for
    // a plain file, so one message covers both.
    return folderError(absolute, errno == ELOOP || errno == ENOTDIR ? "is a link or not a folder"
                                                                    : std::string("cannot be opened: ") + std::strerror(errno));
  }
  // Made 0700 first and only opened to others once it is ours, whatever the
  // umask said.
  if (created && (::fchown(folder.get(), ::geteuid(), ::getegid()) != 0 || ::fchmod(folder.get(), 0755) != 0)) {
    return folderError(absolute, std::string("cannot be given its owner and mode: ") + std::strerror(errno));
  }
  struct stat status{};
  if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return folderError(absolute, "is not a folder");
  if (status.st_uid != ::geteuid()) return folderError(absolute, "is owned by uid " + std::to_string(status.st_uid));
  // A folder that already existed is judged, not repaired: one of ours with mode 0775 is refused
  // for its group write bit.
  if (status.st_mode & (S_IWGRP | S_IWOTH)) return folderError(absolute, "is writable by group or others");
  return Void{};
}

// Kept alive by the Listener and by the running accept thread; connection slots refer to it
// weakly. Where both locks are needed, `delegateMutex` is taken before `mutex`.
struct Listener::State : std::enable_shared_from_this<Listener::State> {
  std::filesystem::path path;
  PeerRequirement requirement;
  Options options;
  Mutex mutex;
  int fd VESSORA_GUARDED_BY(mutex) = -1;
  // The socket file this listener made; a later listener may have replaced it.
  dev_t device VESSORA_GUARDED_BY(mutex) = 0;
  ino_t inode VESSORA_GUARDED_BY(mutex) = 0;
  // Also decides who closes `fd`: the accept loop once this is set, `invalidate` before that.
  bool resumed VESSORA_GUARDED_BY(mutex) = false;
  Delegate delegate VESSORA_GUARDED_BY(mutex);
  std::thread thread VESSORA_GUARDED_BY(mutex);
  // Held while the delegate runs, so that after `invalidate` returns it is
  // never called again. Guards no member, and `invalidate` takes it only off
  // the accept thread, which the analysis cannot follow: a plain mutex.
  std::mutex delegateMutex;
  bool invalidated VESSORA_GUARDED_BY(mutex) = false;
  // Open connections by user, and the connections themselves.
  std::map<uid_t, std::size_t> connectionsByUser VESSORA_GUARDED_BY(mutex);
  // Weak, so that this list does not keep a finished connection alive.
  std::vector<std::weak_ptr<Connection>> accepted VESSORA_GUARDED_BY(mutex);

  ~State() {
    // Only the accept thread itself can hold the last reference while it
    // runs; it cannot wait for itself.
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

  void acceptLoop();
  void admit(int socket);
  std::shared_ptr<void> admission(uid_t user);
};

Result<std::shared_ptr<Listener>> Listener::forService(const std::filesystem::path& root, const std::string& serviceName,
                                                       PeerRequirement requirement, Options options) {
  auto state = std::make_shared<State>();
  state->path = socketPath(root, serviceName);
  state->requirement = std::move(requirement);
  state->options = options;
  const std::string path = state->path.string();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path the longest usable path is
  // 107 bytes.
  if (path.size() >= sizeof address.sun_path) return ListenerError::cannotListen;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  if (auto folder = prepareSocketFolder(root); !folder) {
    detail::log(folder.error().description());
    return ListenerError::cannotListen;
  }
  // A socket left behind by an earlier run is replaced; anything else at the
  // path is not ours to remove.
  struct stat existing{};
  // lstat looks at the entry itself, so a link at this path counts as something other than a
  // socket, even if it points to one.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return ListenerError::cannotListen;
    ::unlink(path.c_str());
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ListenerError::cannotListen;
  // Who may connect is the socket's mode; who may stay is the peer check.
  const mode_t mode = options.socketGroup ? 0660 : options.socketOwner ? 0600 : 0666;
  // The order matters: bind creates the file, owner and mode follow, and listen comes last. Until
  // then connects are refused, so nobody gets in under the mode that bind left.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (options.socketGroup && ::lchown(path.c_str(), ::geteuid(), *options.socketGroup) != 0) ||
      (!options.socketGroup && options.socketOwner &&
       ::lchown(path.c_str(), *options.socketOwner, static_cast<gid_t>(-1)) != 0) ||
      ::chmod(path.c_str(), mode) != 0 || ::listen(fd, 64) != 0) {
    detail::log("cannot listen on " + path + ": " + std::strerror(errno));
    ::unlink(path.c_str());
    ::close(fd);
    return ListenerError::cannotListen;
  }
  // Remembers which file was bound, so that `invalidate` can tell it from a successor's at the
  // same path.
  struct stat bound{};
  ::lstat(path.c_str(), &bound);
  {
    MutexLock lock(state->mutex);  // not shared yet; taken for the analysis
    state->device = bound.st_dev;
    state->inode = bound.st_ino;
    state->fd = fd;
  }
  return std::shared_ptr<Listener>(new Listener(std::move(state)));
}

Listener::~Listener() { invalidate(); }

const std::filesystem::path& Listener::path() const { return state_->path; }

void Listener::setDelegate(Delegate delegate) {
  MutexLock lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void Listener::resume() {
  MutexLock lock(state_->mutex);
  // A second call must stop here: assigning over a joinable std::thread terminates the process.
  if (state_->resumed || state_->fd < 0 || state_->invalidated) return;
  state_->resumed = true;
  // The thread captures its own reference to the state, which therefore outlives a Listener
  // destroyed from within the delegate.
  state_->thread = std::thread([state = state_] { state->acceptLoop(); });
}

void Listener::invalidate() {
  bool onAcceptThread;
  {
    MutexLock lock(state_->mutex);
    // On the accept thread the delegate is running under `admit`, which already holds
    // `delegateMutex`; locking it again or joining would wait for itself. Before `resume` the
    // stored id belongs to no thread, so this is false.
    onAcceptThread = state_->thread.get_id() == std::this_thread::get_id();
  }
  {
    std::unique_lock delegateLock(state_->delegateMutex, std::defer_lock);
    // The delegate itself may invalidate its listener.
    if (!onAcceptThread) delegateLock.lock();
    MutexLock lock(state_->mutex);
    state_->invalidated = true;
  }
  // Joined only after `mutex` is released, because the ending accept loop needs that lock to close
  // the socket.
  std::thread thread;
  {
    MutexLock lock(state_->mutex);
    // -1 once closed, so a repeated call, such as the destructor's after an explicit one, neither
    // unlinks nor closes again.
    if (state_->fd >= 0) {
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
    if (!onAcceptThread) thread = std::move(state_->thread);
  }
  if (thread.joinable()) thread.join();
}

void Listener::invalidateAcceptedConnections(std::chrono::milliseconds wait) {
  std::vector<std::weak_ptr<Connection>> accepted;
  {
    MutexLock lock(state_->mutex);
    // Copied so that connections are invalidated without `mutex` held; giving back a user's slot
    // takes that lock.
    accepted = state_->accepted;
  }
  struct Countdown {
    Mutex mutex;
    ConditionVariable done;
    std::size_t left VESSORA_GUARDED_BY(mutex) = 0;
  };
  // Shared with the queued tasks, because some may still run after the wait has timed out and this
  // function has returned.
  auto countdown = std::make_shared<Countdown>();
  for (auto& weak : accepted) {
    auto connection = weak.lock();
    if (!connection) continue;
    connection->invalidate();
    {
      MutexLock lock(countdown->mutex);
      // Counted before the task is queued, so the task cannot decrement first. The count may go 1,
      // 0, 1 while the loop runs; that does no harm, as waiting starts only after the loop.
      ++countdown->left;
    }
    // Runs after the invalidation that `invalidate` queued.
    connection->queue().async([countdown] {
      MutexLock lock(countdown->mutex);
      if (--countdown->left == 0) countdown->done.notifyAll();
    });
  }
  MutexLock lock(countdown->mutex);
  countdown->done.waitFor(countdown->mutex, wait, [&]() VESSORA_REQUIRES(countdown->mutex) { return countdown->left == 0; });
}

void Listener::State::acceptLoop() {
  int listening;
  {
    MutexLock lock(mutex);
    // One copy is enough: after `resume` only this loop closes the descriptor, and `invalidate`
    // merely shuts it down.
    listening = fd;
  }
  for (;;) {
    int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the listener stays up and tries again as
      // connections close.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::yield();
        MutexLock lock(mutex);
        // While descriptors are short, accept may keep reporting that instead of the shutdown, so
        // the flag is what ends the loop.
        if (invalidated) break;
        continue;
      }
      break;
    }
    admit(socket);
  }
  // Closing and resetting under the lock keeps `invalidate` from shutting down a number that has
  // since been reused.
  MutexLock lock(mutex);
  ::close(fd);
  fd = -1;
}

std::shared_ptr<void> Listener::State::admission(uid_t user) {
  MutexLock lock(mutex);
  std::size_t& open = connectionsByUser[user];
  // With the default limit of 8, a user's eighth connection finds 7 open and is counted; the ninth
  // finds 8 and gets null.
  if (open >= options.limits.maxConnectionsPerUser) return nullptr;
  ++open;
  // Given back when the connection is invalidated, even after the listener
  // is gone.
  std::weak_ptr<State> weak = weak_from_this();
  // The pointer value 1 is never dereferenced; it only makes the slot non-null, since null means
  // refused. The deleter does the work and takes `mutex`, so the last reference must not be
  // dropped under that lock.
  return std::shared_ptr<void>(reinterpret_cast<void*>(1), [weak, user](void*) {
    if (auto state = weak.lock()) {
      MutexLock lock(state->mutex);
      if (auto it = state->connectionsByUser.find(user); it != state->connectionsByUser.end() && --it->second == 0) {
        state->connectionsByUser.erase(it);
      }
    }
  });
}

void Listener::State::admit(int socket) {
  auto peer = admitPeer(socket, requirement);
  if (!peer) {
    // A refusal carries no credentials, so they are read from the socket again for the log line.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length);
    detail::log("refused a connection from pid " + std::to_string(credentials.pid) + " uid " +
                std::to_string(credentials.uid) + ": " + peer.error().description());
    ::close(socket);
    return;
  }
  auto slot = admission(peer->uid);
  if (!slot) {
    detail::log("refused a connection from pid " + std::to_string(peer->pid) + " uid " + std::to_string(peer->uid) +
                ": over " + std::to_string(options.limits.maxConnectionsPerUser) + " connections of that user");
    ::close(socket);
    return;
  }
  Delegate accept;
  {
    MutexLock lock(mutex);
    // Copied so the delegate runs without `mutex`, which `setDelegate` and `invalidate` would need
    // if it calls them.
    accept = delegate;
  }
  // The connection takes over the socket and the slot; from here a refusal goes through its
  // `invalidate`, not through close.
  auto connection = Connection::adopt(socket, std::move(peer).value(), options.limits, std::move(slot));
  {
    MutexLock lock(mutex);
    // Dropping expired entries on each admission keeps the list from growing with every connection
    // ever accepted.
    std::erase_if(accepted, [](const std::weak_ptr<Connection>& weak) { return weak.expired(); });
    accepted.push_back(connection);
  }
  // Held across both the check and the call: an `invalidate` from another thread either came first
  // and is seen as `stopped`, or waits until the delegate has returned.
  std::lock_guard delegateLock(delegateMutex);
  bool stopped;
  {
    MutexLock lock(mutex);
    stopped = invalidated;
  }
  if (stopped || !accept || !accept(connection)) connection->invalidate();
}

}  // namespace vessora::ipc
