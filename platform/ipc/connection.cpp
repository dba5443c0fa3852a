#include "platform/ipc/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/log.h"
#include "platform/ipc/wire.h"

namespace vessora::ipc {

std::string describe(ConnectionError error) {
  switch (error) {
    case ConnectionError::invalidated:
      return "connection invalidated";
    case ConnectionError::interrupted:
      return "connection interrupted";
    case ConnectionError::rejected:
      return "message rejected by the peer";
    case ConnectionError::badReply:
      return "reply of unexpected types";
    case ConnectionError::tooLarge:
      return "message over the size limit";
  }
  return "connection error";
}

std::filesystem::path socketPath(const std::filesystem::path& root, std::string_view serviceName) {
  return root / (std::string(serviceName) + ".sock");
}

struct Connection::Link {
  Link(int socket, const Limits& l) : fd(socket), limits(l), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Link() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Queues a whole frame and sends what the socket takes now, without ever
  // waiting; the reader thread sends the rest as the peer reads. False once
  // the link is closed, broken, or dropped for a peer that stopped reading
  // (the reader then reports the end of the link).
  bool write(std::string bytes) {
    MutexLock lock(writeMutex);
    if (fd < 0 || dropped) return false;
    const bool wasIdle = outgoing.empty();
    queuedBytes += bytes.size();
    outgoing.push_back(std::move(bytes));
    flushLocked();
    if (queuedBytes > limits.maxQueuedBytes) {
      dropLocked("peer is not reading; over " + std::to_string(limits.maxQueuedBytes) + " bytes queued");
      return false;
    }
    if (wasIdle && !outgoing.empty()) wake();
    return !dropped;
  }

  // Sends queued bytes until the socket would block. Called with
  // `writeMutex` held.
  void flushLocked() VESSORA_REQUIRES(writeMutex) {
    while (fd >= 0 && !dropped && !outgoing.empty()) {
      const std::string& front = outgoing.front();
      ssize_t n = ::send(fd, front.data() + sentOfFront, front.size() - sentOfFront, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        // Broken: the reader sees the end and reports it.
        dropLocked({});
        return;
      }
      sentOfFront += std::size_t(n);
      if (sentOfFront == front.size()) {
        queuedBytes -= front.size();
        outgoing.pop_front();
        sentOfFront = 0;
      }
    }
  }

  void dropLocked(const std::string& reason) VESSORA_REQUIRES(writeMutex) {
    if (!reason.empty()) detail::log("dropping connection: " + reason);
    dropped = true;
    outgoing.clear();
    queuedBytes = 0;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }

  // False once the link was dropped or closed: work for it is wasted.
  bool isOpen() {
    MutexLock lock(writeMutex);
    return fd >= 0 && !dropped;
  }

  bool hasQueuedBytes() {
    MutexLock lock(writeMutex);
    return !outgoing.empty();
  }

  void flush() {
    MutexLock lock(writeMutex);
    flushLocked();
  }

  void wake() {
    std::uint64_t one = 1;
    if (wakeFd >= 0) [[maybe_unused]] auto ignored = ::write(wakeFd, &one, sizeof one);
  }

  // Wakes the reader; only the reader closes the descriptor, so it is never
  // reused while another thread still holds it. The write lock is never held
  // across a wait, so taking it here cannot hang behind a peer that stopped
  // reading.
  void shutdown() {
    MutexLock lock(writeMutex);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }

  // A link nobody reads yet (a listener-side connection never resumed).
  void close() {
    MutexLock lock(writeMutex);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // A message of the peer was read and handed to the queue; false when that
  // is one more than the link may hold unanswered.
  bool messageReceived() { return unanswered.fetch_add(1) + 1 <= limits.maxUnansweredMessages; }
  // Frame bytes read and waiting on the queue; false past the bound.
  bool bytesReceived(std::size_t size) { return unhandledBytes.fetch_add(size) + size <= limits.maxUnhandledBytes; }
  void bytesHandled(std::size_t size) { unhandledBytes.fetch_sub(size); }
  // A message of the peer was handled, or a call of the peer answered.
  void messageHandled() { unanswered.fetch_sub(1); }

  Mutex writeMutex;
  int fd;
  const Limits limits;
  const int wakeFd;
  std::deque<std::string> outgoing VESSORA_GUARDED_BY(writeMutex);
  std::size_t sentOfFront VESSORA_GUARDED_BY(writeMutex) = 0;
  std::size_t queuedBytes VESSORA_GUARDED_BY(writeMutex) = 0;
  bool dropped VESSORA_GUARDED_BY(writeMutex) = false;
  std::atomic<std::size_t> unanswered = 0;
  std::atomic<std::size_t> unhandledBytes = 0;
  // A reader thread owns the descriptor. Guarded by the connection's mutex.
  bool reading = false;
  // Client side: the listener accepted this link. Touched on the queue only.
  bool accepted = false;
};

namespace {

// The failure a receiver's dropped reply turns into.
constexpr std::string_view kNoReply = "no reply";

// Sends `message` on `link`; the only error is a message over the limit.
std::optional<ConnectionError> writeMessage(Connection::Link& link, const Message& message) {
  auto bytes = frame(encodeMessage(message));
  if (!bytes) return ConnectionError::tooLarge;
  link.write(std::move(bytes).value());
  return std::nullopt;
}

void sendFailure(Connection::Link& link, std::uint64_t id, std::string reason) {
  Message failure;
  failure.kind = Message::Kind::failure;
  failure.id = id;
  failure.reason = std::move(reason);
  writeMessage(link, failure);
}

}  // namespace

struct Reply::State {
  State(std::weak_ptr<Connection::Link> l, std::uint64_t i, Method m) : link(std::move(l)), id(i), method(std::move(m)) {}
  ~State() {
    if (replied) return;
    // A receiver may leave a reply uncalled on purpose (a console line with
    // no console attached); the caller learns it from the failure.
    detail::note("reply to " + method.selector + " dropped unanswered");
    if (auto l = link.lock()) {
      sendFailure(*l, id, std::string(kNoReply));
      l->messageHandled();
    }
  }

  std::weak_ptr<Connection::Link> link;
  std::uint64_t id;
  Method method;
  std::atomic<bool> replied = false;
};

void Reply::operator()(Arguments values) const {
  if (!state_) return;
  if (state_->replied.exchange(true)) {
    detail::log("second reply to " + state_->method.selector + " ignored");
    return;
  }
  auto link = state_->link.lock();
  if (!link) return;
  struct Answered {
    Connection::Link& link;
    ~Answered() { link.messageHandled(); }
  } answered{*link};
  if (!link->isOpen()) return;
  if (!state_->method.acceptsReply(values)) {
    detail::log("reply to " + state_->method.selector + " does not fit its types");
    sendFailure(*link, state_->id, "bad reply");
    return;
  }
  Message reply;
  reply.kind = Message::Kind::reply;
  reply.id = state_->id;
  reply.arguments = std::move(values);
  if (writeMessage(*link, reply)) sendFailure(*link, state_->id, "reply too large");
}

Connection::Connection(Role role, std::string label) : role_(role), queue_(dispatch::Queue::serial(std::move(label))) {}

Connection::~Connection() = default;

std::shared_ptr<Connection> Connection::toService(std::filesystem::path root, std::string serviceName, Options options) {
  std::shared_ptr<Connection> connection(new Connection(Role::client, "ipc." + serviceName));
  connection->path_ = socketPath(root, serviceName);
  connection->options_ = options;
  return connection;
}

std::shared_ptr<Connection> Connection::adopt(int socket, PeerCredentials peer, Limits limits,
                                              std::shared_ptr<void> admission) {
  std::shared_ptr<Connection> connection(new Connection(Role::server, "ipc.peer." + std::to_string(peer.pid)));
  connection->options_.limits = limits;
  MutexLock lock(connection->mutex_);  // nobody else has it yet; taken for the analysis
  connection->link_ = std::make_shared<Link>(socket, limits);
  connection->peer_ = std::move(peer);
  connection->admission_ = std::move(admission);
  return connection;
}

void Connection::setRemoteInterface(Interface interface) {
  MutexLock lock(mutex_);
  remoteInterface_ = std::move(interface);
}

void Connection::setExportedInterface(Interface interface) {
  MutexLock lock(mutex_);
  exportedInterface_ = std::move(interface);
}

void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) {
  MutexLock lock(mutex_);
  exportedObject_ = std::move(object);
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
  MutexLock lock(mutex_);
  interruptionHandler_ = std::move(handler);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
  MutexLock lock(mutex_);
  invalidationHandler_ = std::move(handler);
}

std::optional<PeerCredentials> Connection::peer() const {
  MutexLock lock(mutex_);
  return peer_;
}

bool Connection::isInvalidated() const {
  MutexLock lock(mutex_);
  return invalidated_;
}

void Connection::resume() {
  std::shared_ptr<Link> serverLink;
  bool failed = false;
  {
    MutexLock lock(mutex_);
    if (resumed_ || invalidated_) return;
    resumed_ = true;
    if (role_ == Role::server) {
      serverLink = link_;
      if (serverLink) serverLink->reading = true;
    } else if (!link_) {
      failed = openLink() == nullptr;
    }
  }
  if (serverLink) {
    Message accept;
    accept.kind = Message::Kind::accept;
    writeMessage(*serverLink, accept);
    startReading(serverLink);
  }
  if (failed) invalidate();
}

// Called with `mutex_` held, client side only.
std::shared_ptr<Connection::Link> Connection::openLink() {
  const std::string path = path_.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    detail::log("socket path too long: " + path);
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto peer = peerCredentials(fd);
  if (!peer || (options_.privileged && peer->uid != 0)) {
    detail::log("service at " + path + " is not privileged; not talking to it");
    ::close(fd);
    return nullptr;
  }
  peer_ = std::move(*peer);
  link_ = std::make_shared<Link>(fd, options_.limits);
  link_->reading = true;
  startReading(link_);
  return link_;
}

void Connection::startReading(const std::shared_ptr<Link>& link) {
  std::thread(readLoop, shared_from_this(), link).detach();
}

void Connection::readLoop(std::shared_ptr<Connection> keepAlive, std::shared_ptr<Link> link) {
  const int fd = link->fd;
  std::shared_ptr<dispatch::Queue> queue = keepAlive->queue_;
  // While the link is up the connection keeps itself alive, as the peer may
  // still call its exported object. This thread also sends what writers
  // queued when the socket was full, so no writer ever waits for the peer.
  FrameReader reader;
  std::vector<char> buffer(64 * 1024);
  bool broken = false;
  while (!broken) {
    pollfd watch[2] = {{fd, short(POLLIN | (link->hasQueuedBytes() ? POLLOUT : 0)), 0}, {link->wakeFd, POLLIN, 0}};
    // Without a wake-up descriptor (none could be made) queued bytes are
    // looked for every 50 ms instead.
    if (::poll(watch, link->wakeFd >= 0 ? 2 : 1, link->wakeFd >= 0 ? -1 : 50) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto ignored = ::read(link->wakeFd, &count, sizeof count);
    }
    if (watch[0].revents & POLLOUT) link->flush();
    if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    reader.append(std::string_view(buffer.data(), std::size_t(n)));
    for (;;) {
      auto next = reader.next();
      if (!next) {
        detail::log("dropping connection: frame over the size limit");
        broken = true;
        break;
      }
      if (!next.value()) break;
      auto message = decodeMessage(*next.value());
      if (!message) {
        detail::log("dropping connection: malformed message");
        broken = true;
        break;
      }
      if (!link->messageReceived()) {
        detail::log("dropping connection: over " + std::to_string(link->limits.maxUnansweredMessages) +
                    " messages unanswered");
        broken = true;
        break;
      }
      const std::size_t size = next.value()->size();
      if (!link->bytesReceived(size)) {
        detail::log("dropping connection: over " + std::to_string(link->limits.maxUnhandledBytes) +
                    " bytes of messages waiting");
        broken = true;
        break;
      }
      queue->async([keepAlive, link, size, m = std::move(message).value()]() mutable {
        keepAlive->handleMessage(link, std::move(m));
        link->bytesHandled(size);
      });
    }
  }
  {
    MutexLock lock(link->writeMutex);
    ::close(link->fd);
    link->fd = -1;
    link->outgoing.clear();
    link->queuedBytes = 0;
  }
  queue->async([keepAlive = std::move(keepAlive), link] { keepAlive->linkEnded(link); });
}

void Connection::send(const std::string& selector, Arguments arguments, ReplyHandler onReply) {
  auto fail = [this, &onReply](ConnectionError error) {
    if (onReply) queue_->async([onReply = std::move(onReply), error] { onReply(error); });
  };
  std::shared_ptr<Link> link;
  bool connectFailed = false;
  Message call;
  {
    MutexLock lock(mutex_);
    const Method* method = remoteInterface_.method(selector);
    if (method == nullptr || !method->acceptsArguments(arguments) || method->reply.has_value() != bool(onReply)) {
      detail::log("not sending " + selector + ": it does not fit the remote interface");
      return fail(ConnectionError::rejected);
    }
    if (invalidated_) return fail(ConnectionError::invalidated);
    link = link_;
    if (!link && role_ == Role::client) {
      link = openLink();
      connectFailed = link == nullptr;
    }
    if (link) {
      call.id = nextId_++;
      if (onReply) pending_.emplace(call.id, Pending{selector, onReply});
    }
  }
  if (!link) {
    fail(ConnectionError::invalidated);
    if (connectFailed) invalidate();
    return;
  }
  call.kind = Message::Kind::call;
  call.selector = selector;
  call.expectsReply = bool(onReply);
  call.arguments = std::move(arguments);
  if (writeMessage(*link, call)) {
    {
      MutexLock lock(mutex_);
      pending_.erase(call.id);
    }
    fail(ConnectionError::tooLarge);
  }
}

void Connection::handleMessage(const std::shared_ptr<Link>& link, Message message) {
  bool current;
  {
    MutexLock lock(mutex_);
    current = !invalidated_ && link == link_;
  }
  // Calls still queued from a link that was dropped are not run.
  if (current && message.kind == Message::Kind::call && !link->isOpen()) current = false;
  // A call counts until it is answered (its reply block does that); every
  // other message until it is handled here.
  if (current && message.kind == Message::Kind::call) return handleCall(link, std::move(message));
  struct Handled {
    Link& link;
    ~Handled() { link.messageHandled(); }
  } handled{*link};
  if (!current) return;
  switch (message.kind) {
    case Message::Kind::accept:
      link->accepted = true;
      return;
    case Message::Kind::call:
      return;
    case Message::Kind::reply:
    case Message::Kind::failure:
      return handleAnswer(std::move(message));
  }
}

void Connection::handleCall(const std::shared_ptr<Link>& link, Message message) {
  std::optional<Method> method;
  std::shared_ptr<ExportedObject> object;
  {
    MutexLock lock(mutex_);
    if (const Method* m = exportedInterface_.method(message.selector)) method = *m;
    object = exportedObject_;
  }
  std::string problem;
  if (!method) {
    problem = "unknown selector";
  } else if (method->reply.has_value() != message.expectsReply || !method->acceptsArguments(message.arguments)) {
    problem = "wrong arguments";
  } else if (!object) {
    problem = "nothing exported";
  }
  if (!problem.empty()) {
    detail::log("refusing call " + message.selector.substr(0, 80) + ": " + problem);
    if (message.expectsReply) sendFailure(*link, message.id, problem);
    link->messageHandled();
    return;
  }
  Reply reply;
  // The reply block answers the call (or, dropped, fails it) and counts it
  // then; a call without reply counts until its handler returns.
  if (message.expectsReply) reply = Reply(std::make_shared<Reply::State>(link, message.id, *method));
  object->handle(message.selector, std::move(message.arguments), std::move(reply));
  if (!message.expectsReply) link->messageHandled();
}

void Connection::handleAnswer(Message message) {
  std::optional<Pending> pending;
  std::optional<Method> method;
  {
    MutexLock lock(mutex_);
    auto it = pending_.find(message.id);
    if (it != pending_.end()) {
      pending = std::move(it->second);
      pending_.erase(it);
      if (const Method* m = remoteInterface_.method(pending->selector)) method = *m;
    }
  }
  if (!pending) {
    detail::log("answer to no pending call ignored");
    return;
  }
  if (message.kind == Message::Kind::failure) {
    std::string line = pending->selector + " refused by the peer: " + message.reason.substr(0, 80);
    if (message.reason == kNoReply) {
      detail::note(line);
    } else {
      detail::log(line);
    }
    return pending->handler(ConnectionError::rejected);
  }
  if (!method || !method->acceptsReply(message.arguments)) return pending->handler(ConnectionError::badReply);
  pending->handler(std::move(message.arguments));
}

void Connection::linkEnded(const std::shared_ptr<Link>& link) {
  std::function<void()> interruption;
  std::map<std::uint64_t, Pending> interrupted;
  {
    // One step: the calls failed here are exactly those sent on the link
    // that ended. A `send` right after opens a new link and its call waits
    // for that link's answer.
    MutexLock lock(mutex_);
    if (link != link_) return;
    link_.reset();
    if (role_ == Role::client && link->accepted) {
      interruption = interruptionHandler_;
      interrupted.swap(pending_);
    }
  }
  if (role_ == Role::server || !link->accepted) return invalidate();
  for (auto& [id, call] : interrupted) call.handler(ConnectionError::interrupted);
  if (interruption) interruption();
}

void Connection::failPending(ConnectionError error) {
  std::map<std::uint64_t, Pending> pending;
  {
    MutexLock lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& [id, call] : pending) call.handler(error);
}

void Connection::invalidate() {
  std::shared_ptr<Link> link;
  bool reading = false;
  {
    MutexLock lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    link = std::move(link_);
    reading = link && link->reading;
  }
  if (link) reading ? link->shutdown() : link->close();
  queue_->async([self = shared_from_this()] { self->finishInvalidation(); });
}

void Connection::finishInvalidation() {
  failPending(ConnectionError::invalidated);
  std::function<void()> invalidation;
  std::shared_ptr<ExportedObject> object;
  std::function<void()> interruption;
  std::shared_ptr<void> admission;
  {
    MutexLock lock(mutex_);
    invalidation = std::move(invalidationHandler_);
    interruption = std::move(interruptionHandler_);
    object = std::move(exportedObject_);
    admission = std::move(admission_);
  }
  // The user's place at the listener is free before anyone hears of the end.
  admission.reset();
  if (invalidation) invalidation();
  // The exported object and the handlers often hold this connection; letting
  // them go here breaks that cycle.
}

}  // namespace vessora::ipc
