#pragma once

#include <memory>
#include <string>

#include "platform/appkit/button.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/text_layer.h"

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

  // Made on first use; the button answers their actions, so they change at once.
  const std::shared_ptr<quartz::ShapeLayer>& imageLayer();
  const std::shared_ptr<quartz::TextLayer>& titleLayer();

 protected:
  // The image shows through a mask placed by the image position; the title
  // layer is placed the same way. Each takes its layer away and answers
  // false when there is nothing to show.
  bool placeImageLayer(double spacing);
  bool placeTitleLayer(double spacing);

 private:
  std::shared_ptr<quartz::ShapeLayer> imageLayer_;
  std::shared_ptr<quartz::TextLayer> titleLayer_;
};

}  // namespace vessora
