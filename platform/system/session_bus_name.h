#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace vessora::system {

enum class SessionBusNameError {
  // No session bus: programs of this login cannot find each other.
  noSessionBus,
  // Another process owns the name.
  ownedElsewhere,
  // Nobody owns the name.
  noOwner,
  invalidName,
  busFailure,
};
std::string describe(SessionBusNameError error);

// A program's well-known name on the user's D-Bus session bus. Owning it
// makes the program the one instance of this login; a second start finds
// the owner by name (no walk over every process) and hands it what it was
// started for: links to open, or a plain reopen. The owner answers the
// desktops' application interface (Open, Activate) at the path the name
// maps to, so a desktop entry that says it is started over the bus hands
// links over here, out of every command line.
class SessionBusName {
 public:
  // What the owner hears; both run on the main queue.
  struct Handlers {
    std::function<void(std::vector<std::string> urls)> openURLs;
    std::function<void()> reopen;
  };

  // Takes `name` for this process until the object goes; `ownedElsewhere`
  // when another process has it.
  static Result<std::shared_ptr<SessionBusName>> claim(const std::string& name, Handlers handlers);
  // Whether some process owns `name` now.
  static Result<bool> isOwned(const std::string& name);
  // Hands `urls` to the owner of `name`, or asks it to reopen when there are
  // none; returns once the owner has them.
  static Result<Void> forward(const std::string& name, const std::vector<std::string>& urls);

  ~SessionBusName();
  SessionBusName(const SessionBusName&) = delete;
  SessionBusName& operator=(const SessionBusName&) = delete;

  struct State;

 private:
  explicit SessionBusName(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::system
