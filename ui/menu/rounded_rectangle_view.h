#pragma once

#include <memory>

#include "platform/appkit/view.h"

namespace vessora {

class Configuration;

// The popup menu's visible body: its bounds filled with the menu's
// background colour, the bottom corners rounded by the menu's corner radius
// and the top ones square.
class RoundedRectangleView : public appkit::View {
 public:
  RoundedRectangleView(appkit::Rect frame, std::shared_ptr<const Configuration> configuration)
      : appkit::View(frame), configuration_(std::move(configuration)) {}

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;

 private:
  std::shared_ptr<const Configuration> configuration_;
};

}  // namespace vessora
