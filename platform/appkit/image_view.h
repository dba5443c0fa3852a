#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/control.h"
#include "platform/appkit/image_scaling.h"
#include "platform/quartz/color.h"

namespace vessora::appkit {

// Shows one image, scaled into its bounds; a template image takes the
// content tint colour when one is set. Its natural size is the image's.
// Clicks go through the control's ordinary tracking.
class ImageView : public Control {
 public:
  explicit ImageView(Rect frame = {}) : Control(frame) {}
  static std::shared_ptr<ImageView> withImage(std::shared_ptr<const quartz::Image> image);

  std::shared_ptr<const quartz::Image> image() const { return cell()->image(); }
  void setImage(std::shared_ptr<const quartz::Image> image);
  ImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(ImageScaling scaling);
  std::optional<quartz::Color> contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<quartz::Color> color);
  // Where the image is drawn, in the view's coordinates; empty without one.
  Rect imageRect() const;

  Size intrinsicContentSize() const override;
  void draw(quartz::GraphicsContext& context, Rect dirtyRect) override;

 private:
  ImageScaling imageScaling_ = ImageScaling::proportionallyDown;
  std::optional<quartz::Color> contentTintColor_;
};

}  // namespace vessora::appkit
