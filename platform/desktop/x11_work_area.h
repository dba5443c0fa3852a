#pragma once

#include <optional>

#include "platform/appkit/types.h"

namespace vessora::desktop {

class X11Connection;

// The part of the screen the desktop's own bars (panels, docks) leave to
// windows, in the model's points: what a window manager publishes, else
// what the bars themselves reserve when none runs. None when the desktop
// says nothing of it.
std::optional<appkit::Rect> readWorkArea(const X11Connection& connection);

}  // namespace vessora::desktop
