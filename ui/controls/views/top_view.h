#pragma once

#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora {

// The dark top bar of a titleless window: rounded upper corners, and
// dragging it moves the window, since there is no title bar to hold.
class TopView : public appkit::View {
 public:
  static constexpr quartz::Color fillColor = quartz::Color::rgb255(3, 15, 72);
  static constexpr double cornerRadius = 7.0;

  using appkit::View::View;

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;
  void mouseDragged(const appkit::Event& event) override;
};

}  // namespace vessora
