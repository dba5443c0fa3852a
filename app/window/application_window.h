#pragma once

#include "platform/appkit/window.h"

namespace vessora {

// The undocked style's borderless window, which must still take the
// keyboard and be the main window.
class ApplicationWindow : public appkit::Window {
 public:
  using appkit::Window::Window;
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
};

}  // namespace vessora
