#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/types.h"

namespace vessora::appkit {

// The displays the windows live on: the main screen, and further screens
// that tests or a display backend add beside it. All share one coordinate
// space in points, its origin at the main screen's bottom-left corner, y
// growing upwards; each screen's menu bar takes its top `menuBarHeight`.
// Screens differ in size and in pixels per point, never in units.
class Screen {
 public:
  static constexpr double menuBarHeight = 24;

  static Screen& main();
  // Another screen, at `frame` in the shared space; it stays until
  // `removeAdded`.
  static Screen& add(Rect frame, double backingScaleFactor);
  static void removeAdded();
  // The main screen first.
  static std::vector<Screen*> screens();
  // The screen holding the largest part of `rect`; the main screen when
  // it lies on none.
  static Screen& containing(Rect rect);

  Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  // The frame without the menu bar, or what a display backend says the
  // desktop's own bars leave free.
  Rect visibleFrame() const {
    if (visible_) return *visible_;
    return {frame_.origin.x, frame_.origin.y, frame_.size.width, frame_.size.height - menuBarHeight};
  }
  void setVisibleFrame(std::optional<Rect> visible) { visible_ = visible; }
  // Pixels per point; a display backend sets it from the real screen.
  double backingScaleFactor() const { return scale_; }
  void setBackingScaleFactor(double scale) { scale_ = scale > 0 ? scale : 1; }

 private:
  Rect frame_{0, 0, 1440, 900};
  std::optional<Rect> visible_;
  double scale_ = 1;
};

inline Screen& Screen::main() {
  static Screen screen;
  return screen;
}

}  // namespace vessora::appkit
