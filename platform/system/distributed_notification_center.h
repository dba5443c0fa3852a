#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace vessora::system {

// A notification between programs of one user: a name and the object it is
// about. An observer hears a notification only when both are equal.
struct DistributedNotification {
  std::string name;
  std::string object;
  friend bool operator==(const DistributedNotification&, const DistributedNotification&) = default;
};

enum class DistributedNotificationError {
  // No session bus to reach: the programs of this login cannot hear each other.
  noSessionBus,
  // A name or object the bus cannot carry (names: letters, digits and '_', not
  // starting with a digit; objects: such words joined by '.').
  invalidNotification,
  busFailure,
};
std::string describe(DistributedNotificationError error);

// Distributed notifications over the user's D-Bus session bus: each one is a
// signal whose member is the name and whose object path is the object, its
// dots turned into slashes. Handlers run on the main queue.
class DistributedNotificationCenter {
 public:
  static Result<std::shared_ptr<DistributedNotificationCenter>> connectToSessionBus();
  ~DistributedNotificationCenter();
  DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
  DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

  // Returns once the bus has the notification.
  Result<Void> post(const DistributedNotification& notification);
  // From the moment this returns, every matching notification runs `handler`
  // until the centre goes.
  Result<Void> addObserver(const DistributedNotification& notification, std::function<void()> handler);

  struct State;

 private:
  explicit DistributedNotificationCenter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::system
