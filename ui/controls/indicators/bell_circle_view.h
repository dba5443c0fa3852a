#pragma once

#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora {

// The round unread badge on the bell, with a one-point rim of a darker
// colour showing up and to the right.
class BellCircleView : public appkit::View {
 public:
  static constexpr quartz::Color underColor = quartz::Color::rgb255(25, 33, 70);
  static constexpr quartz::Color badgeColor = quartz::Color::rgb255(228, 59, 105);

  explicit BellCircleView(appkit::Rect frame = {});

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;
};

}  // namespace vessora
