#pragma once

#include <functional>

#include "ui/routes/route.h"

namespace vessora {

// Posts a route to the application. Callable from any thread; the route is
// always handled later on the main queue, never on the caller's stack, and
// routes posted one after another arrive in that order. While the
// application has no destination for routes they are dropped.
void navigate(Route route);

// Where routes posted by `navigate` go; installed by the application once
// its coordinator exists, cleared (empty) when it goes. Main thread only.
void setRouteDestination(std::function<void(const Route&)> destination);

}  // namespace vessora
