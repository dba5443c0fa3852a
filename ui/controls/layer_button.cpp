/*
 * Passes each change to Button first and runs the subclass's layout hooks afterwards, so that they
 * work from the new value.
 */
#include "ui/controls/layer_button.h"

namespace vessora {

void LayerButton::setTitle(std::string title) {
  Button::setTitle(std::move(title));
  layoutTitleLayer();
}

void LayerButton::setFont(quartz::Font font) {
  Button::setFont(std::move(font));
  layoutTitleLayer();
}

void LayerButton::setImage(std::shared_ptr<const quartz::Image> image) {
  Button::setImage(std::move(image));
  layoutImageLayer();
}

void LayerButton::setImagePosition(appkit::ImagePosition position) {
  // The image hook runs before the title hook, so a title layout may rely on the image's new
  // place.
  Button::setImagePosition(position);
  layoutImageLayer();
  layoutTitleLayer();
}

void LayerButton::setFrame(appkit::Rect frame) {
  Button::setFrame(frame);
  layoutTitleLayer();
}

std::shared_ptr<appkit::View> LayerButton::hitTest(appkit::Point point) {
  return isEnabled() ? Button::hitTest(point) : nullptr;
}

}  // namespace vessora
