#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/ipc/interface.h"
#include "platform/ipc/limits.h"
#include "platform/ipc/peer.h"
#include "platform/ipc/value.h"

namespace vessora::dispatch {
class Queue;
}

namespace vessora::ipc {

struct Message;

enum class ConnectionError {
  // The connection is over for good: closed by this side, refused by the
  // peer, the service missing, or (listener side) the peer went away.
  invalidated,
  // The peer went away after it had accepted the connection; the next
  // message connects anew.
  interrupted,
  // The peer refused the message: unknown selector, wrong argument types, or
  // its handler dropped the reply.
  rejected,
  // The peer's reply does not fit the method's reply types.
  badReply,
  // The message is over the frame size limit.
  tooLarge,
};
std::string describe(ConnectionError error);

// Where the listener of a service puts its socket.
std::filesystem::path socketPath(const std::filesystem::path& root, std::string_view serviceName);

// The reply block handed to an exported object. It may be called from any
// thread, at most once: later calls are ignored. A reply that is dropped
// without being called fails the caller's pending call instead of leaving it
// waiting for ever.
class Reply {
 public:
  Reply() = default;
  bool isExpected() const { return state_ != nullptr; }
  void operator()(Arguments values = {}) const;

  struct State;

 private:
  friend class Connection;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// What one side offers the other. Arguments have been checked against the
// exported interface before `handle` is called.
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  virtual void handle(const std::string& selector, Arguments arguments, Reply reply) = 0;
};

using ReplyHandler = std::function<void(Result<Arguments>)>;

// One end of a link between two processes. Both ends may export an object
// and call the other's. Messages, replies and the interruption and
// invalidation handlers are delivered one at a time on the connection's own
// serial queue. A resumed connection stays alive until it is invalidated.
// Writes never wait for the peer: frames the socket does not take at once
// are queued for the link's reader thread to send, within `Limits`.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  struct Options {
    // The service must run as root (a privileged helper).
    bool privileged = false;
    Limits limits;
  };

  // A connection to the listener of `serviceName` under `root`. Nothing
  // happens until `resume` or the first `send`.
  static std::shared_ptr<Connection> toService(std::filesystem::path root, std::string serviceName, Options options);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setRemoteInterface(Interface interface);
  void setExportedInterface(Interface interface);
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);

  void resume();
  // Ends the connection for good; pending calls fail with `invalidated` and
  // the exported object and handlers are released.
  void invalidate();
  bool isInvalidated() const;

  // Sends a message of the remote interface. With `onReply` the peer's reply
  // (or the failure) arrives there exactly once; without it the message
  // expects no reply.
  void send(const std::string& selector, Arguments arguments, ReplyHandler onReply = {});

  // The process on the other end, once connected.
  std::optional<PeerCredentials> peer() const;
  dispatch::Queue& queue() const { return *queue_; }

  struct Link;

 private:
  friend class Listener;
  enum class Role { client, server };
  struct Pending {
    std::string selector;
    ReplyHandler handler;
  };

  Connection(Role role, std::string label);
  // Listener side: takes over an accepted socket; `admission` is held until
  // the connection is invalidated (the listener counts connections by it).
  static std::shared_ptr<Connection> adopt(int socket, PeerCredentials peer, Limits limits,
                                           std::shared_ptr<void> admission);

  std::shared_ptr<Link> openLink() VESSORA_REQUIRES(mutex_);
  void startReading(const std::shared_ptr<Link>& link);
  static void readLoop(std::shared_ptr<Connection> keepAlive, std::shared_ptr<Link> link);
  void handleMessage(const std::shared_ptr<Link>& link, Message message);
  void handleCall(const std::shared_ptr<Link>& link, Message message);
  void handleAnswer(Message message);
  void linkEnded(const std::shared_ptr<Link>& link);
  void failPending(ConnectionError error);
  void finishInvalidation();

  const Role role_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::filesystem::path path_;
  Options options_;

  mutable Mutex mutex_;
  Interface remoteInterface_ VESSORA_GUARDED_BY(mutex_);
  Interface exportedInterface_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<ExportedObject> exportedObject_ VESSORA_GUARDED_BY(mutex_);
  std::function<void()> interruptionHandler_ VESSORA_GUARDED_BY(mutex_);
  std::function<void()> invalidationHandler_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<Link> link_ VESSORA_GUARDED_BY(mutex_);
  std::optional<PeerCredentials> peer_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<void> admission_ VESSORA_GUARDED_BY(mutex_);
  std::map<std::uint64_t, Pending> pending_ VESSORA_GUARDED_BY(mutex_);
  std::uint64_t nextId_ VESSORA_GUARDED_BY(mutex_) = 1;
  bool resumed_ VESSORA_GUARDED_BY(mutex_) = false;
  bool invalidated_ VESSORA_GUARDED_BY(mutex_) = false;
};

}  // namespace vessora::ipc
