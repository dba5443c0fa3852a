#pragma once

#include <memory>

#include "platform/appkit/types.h"

namespace vessora {

class NavigationStackController;

// A stack over a new root view with the placeholder screen at its root,
// sized for a container of `size`. The root view is always the content size,
// whatever the container's.
std::shared_ptr<NavigationStackController> makeContainerStack(appkit::Size size);

// Both containers round the corners of the content they show.
inline constexpr double containerCornerRadius = 5.0;

}  // namespace vessora
