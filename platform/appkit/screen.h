#pragma once

#include <memory>

#include "platform/appkit/types.h"

namespace vessora::appkit {

// The display the windows live on. One main screen; tests may give it
// another size. Screen coordinates have their origin at the bottom-left
// corner, y growing upwards; the menu bar takes the top `menuBarHeight`.
class Screen {
 public:
  static constexpr double menuBarHeight = 24;

  static Screen& main();

  Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  // The frame without the menu bar.
  Rect visibleFrame() const {
    return {frame_.origin.x, frame_.origin.y, frame_.size.width, frame_.size.height - menuBarHeight};
  }
  // Pixels per point; a display backend sets it from the real screen.
  double backingScaleFactor() const { return scale_; }
  void setBackingScaleFactor(double scale) { scale_ = scale > 0 ? scale : 1; }

 private:
  Rect frame_{0, 0, 1440, 900};
  double scale_ = 1;
};

inline Screen& Screen::main() {
  static Screen screen;
  return screen;
}

}  // namespace vessora::appkit
