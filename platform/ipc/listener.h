#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/ipc/limits.h"
#include "platform/ipc/peer.h"

namespace vessora::ipc {

class Connection;

enum class ListenerError { cannotListen };
std::string describe(ListenerError error);

// Why a folder is not fit to hold service sockets; the text names the
// folder and the problem in one line.
struct SocketFolderError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const SocketFolderError&) const = default;
};

// Makes sure `root` is fit to hold the sockets of a daemon: created when
// missing as a folder owned by the effective user with mode 0755 (whatever
// the umask), and refused when it exists as a link, as anything but a
// folder, owned by another user or writable by group or others, or when its
// parent is neither owned by root or the effective user nor safe from
// others (not writable by them, or sticky). Checked through a descriptor
// opened without following links.
Result<Void> prepareSocketFolder(const std::filesystem::path& root);

// Listens for connections to one service on a Unix-domain socket under a
// root folder (a root-owned runtime folder in real use, a temp folder in
// tests). Peers that the requirement does not admit, and users over their
// share of connections, are dropped before the delegate sees them; the
// delegate configures and resumes each connection it accepts, or answers
// false to refuse it.
class Listener {
 public:
  using Delegate = std::function<bool(const std::shared_ptr<Connection>& connection)>;

  struct Options {
    Limits limits;
    // The socket is 0660 and belongs to this group when set (admission by
    // group); else 0600 and belongs to `socketOwner` when that is set
    // (admission by user alone); else 0666. Owner and mode are in place
    // before the socket listens. The peer check decides who stays either way.
    std::optional<gid_t> socketGroup;
    std::optional<uid_t> socketOwner;
  };

  static Result<std::shared_ptr<Listener>> forService(const std::filesystem::path& root, const std::string& serviceName,
                                                      PeerRequirement requirement, Options options = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void setDelegate(Delegate delegate);
  // Starts accepting on a thread of its own.
  void resume();
  // Stops accepting, removes the socket and waits for the accept thread to
  // end, so nothing it touches (the delegate and what that reaches) is used
  // afterwards; called from the delegate itself it cannot wait, and the
  // thread ends right after. Accepted connections go on.
  void invalidate();
  // Invalidates every connection this listener accepted that is still open
  // and waits up to `wait` until each has run its invalidation on its queue.
  void invalidateAcceptedConnections(std::chrono::milliseconds wait = {});

  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit Listener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::ipc
