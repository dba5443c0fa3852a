#pragma once

#include <optional>

#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora {

// A filled bar whose two lower corners are rounded, closing off the bottom
// of a page; white until the owner gives it a colour.
class BottomView : public appkit::View {
 public:
  static constexpr double cornerRadius = 5.0;

  using View::View;

  std::optional<quartz::Color> backgroundColor;

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;
};

}  // namespace vessora
