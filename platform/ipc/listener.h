#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/ipc/peer.h"

namespace vessora::ipc {

class Connection;

enum class ListenerError { cannotListen };
std::string describe(ListenerError error);

// Listens for connections to one service on a Unix-domain socket under a
// root folder (a root-owned runtime folder in real use, a temp folder in
// tests). Peers that the requirement does not admit are dropped before the
// delegate sees them; the delegate configures and resumes each connection it
// accepts, or answers false to refuse it.
class Listener {
 public:
  using Delegate = std::function<bool(const std::shared_ptr<Connection>& connection)>;

  static Result<std::shared_ptr<Listener>> forService(const std::filesystem::path& root, const std::string& serviceName,
                                                      PeerRequirement requirement);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void setDelegate(Delegate delegate);
  // Starts accepting on a thread of its own.
  void resume();
  // Stops accepting and removes the socket; accepted connections go on.
  void invalidate();

  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit Listener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::ipc
