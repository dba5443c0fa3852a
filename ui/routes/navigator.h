#pragma once

#include <functional>
#include <memory>

#include "ui/routes/route.h"

namespace vessora {

// Where a screen sends the routes it asks for. Callable from any thread; a
// route is always handled later on the main queue, never on the caller's
// stack, and routes posted one after another arrive in that order. Copies
// post to the same destination; while there is none, routes are dropped.
class Navigator {
 public:
  using Destination = std::function<void(const Route&)>;

  // Routes go nowhere until a destination is set.
  Navigator();
  explicit Navigator(Destination destination);

  void navigate(Route route) const;
  // Where routes go from now on, this one's and its copies'; a route posted
  // earlier goes where the destination is when its turn comes. Empty drops
  // them. Main thread only.
  void setDestination(Destination destination) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace vessora
