#pragma once

#include <memory>

#include "platform/appkit/button.h"
#include "platform/quartz/color.h"

namespace vessora {

// The eye inside a password field: an on/off toggle drawn as an open eye
// (text shown) or a struck-through one (text hidden).
class PasswordVisibilityButton : public appkit::Button {
 public:
  static constexpr quartz::Color hiddenColor = quartz::Color::rgb255(173, 179, 210);
  // The localisation key of its tool tip, which is also the fallback text.
  static constexpr const char* toolTipKey = "Toggle password visibility";

  explicit PasswordVisibilityButton(appkit::Rect frame = {}) : Button(frame) {}

  // The pointer is a hand over the eye: the window sets the cursor from
  // cursor rectangles as the pointer moves.
  void resetCursorRects() override;
  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;

 protected:
  void setUp() override;
};

}  // namespace vessora
