#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop/frame_clock.h"

namespace vessora::appkit {
class Window;
}

namespace vessora::desktop {

// When the shown windows are drawn next: at the rate their animations ask
// for, none while nothing moves. Main thread only.
class X11FramePacing {
 public:
  // After a flush that shows the windows `wanted`, at `scale` pixels a point.
  void pace(const std::vector<std::shared_ptr<appkit::Window>>& wanted, double scale);

 private:
  FrameClock frames_;
  // The frame rate the windows' animations ask for, while no layer changes.
  std::optional<std::pair<std::uint64_t, std::vector<const appkit::Window*>>> rateFor_;
  double rate_ = 0;
};

}  // namespace vessora::desktop
