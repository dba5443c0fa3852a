#pragma once

#include <memory>
#include <string>

#include "platform/appkit/button.h"

namespace vessora {

// Base of the buttons drawn only with layers: a change of title, font,
// image, image position or frame lays the image and title layers out
// again, and a disabled button is not hit, so its clicks reach the view
// behind it.
class LayerButton : public appkit::Button {
 public:
  using Button::Button;

  void setTitle(std::string title);
  void setFont(quartz::Font font);
  void setImage(std::shared_ptr<const quartz::Image> image);
  void setImagePosition(appkit::ImagePosition position);
  void setFrame(appkit::Rect frame) override;
  std::shared_ptr<appkit::View> hitTest(appkit::Point point) override;

  virtual void layoutImageLayer() = 0;
  virtual void layoutTitleLayer() = 0;
};

}  // namespace vessora
