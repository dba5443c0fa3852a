/*
 * Gives a button its image and title as layers and keeps them placed as its properties change.
 * Each setter updates the base button first and then calls the layout method for the layers it
 * affects, because layout reads the new value back through title(), font(), image() and bounds().
 * The layout methods in turn can use placeImageLayer and placeTitleLayer, which get their origins
 * from ButtonPlacement and attach or detach the layer.
 */
#include "ui/controls/buttons/layer_button.h"

#include <cmath>

#include "platform/appkit/screen.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "ui/controls/buttons/button_placement.h"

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
  Button::setImagePosition(position);
  layoutImageLayer();
  layoutTitleLayer();
}

void LayerButton::setFrame(appkit::Rect frame) {
  Button::setFrame(frame);
  layoutTitleLayer();
}

std::shared_ptr<appkit::View> LayerButton::hitTest(appkit::Point point) {
  // A null result keeps a disabled button from being picked as the target of a click.
  return isEnabled() ? Button::hitTest(point) : nullptr;
}

const std::shared_ptr<quartz::ShapeLayer>& LayerButton::imageLayer() {
  if (!imageLayer_) {
    // Made on first request and kept, so colours set on the layer survive its removal from the
    // tree.
    imageLayer_ = quartz::ShapeLayer::make();
    imageLayer_->setDelegate(sharedAs<LayerButton>());
  }
  return imageLayer_;
}

const std::shared_ptr<quartz::TextLayer>& LayerButton::titleLayer() {
  if (!titleLayer_) {
    titleLayer_ = std::make_shared<quartz::TextLayer>();
    titleLayer_->setDelegate(sharedAs<LayerButton>());
  }
  return titleLayer_;
}

bool LayerButton::placeImageLayer(double spacing) {
  auto image = this->image();
  if (!image || imagePosition() == appkit::ImagePosition::noImage) {
    // Tests the member and not imageLayer(), which would create a layer just to remove it.
    if (imageLayer_) imageLayer_->removeFromSuperlayer();
    return false;
  }
  const ButtonPlacement placement{imagePosition(), imageHugsTitle(), spacing, bounds().size, image->size(),
                                  quartz::measureText(title(), font())};
  const appkit::Point origin = placement.imageOrigin();
  auto& shape = imageLayer();
  // The shape covers the whole button, and the mask lets its colour through only where the image
  // is opaque. For a 20 by 10 image on the left of a 200 by 40 button, with spacing 5 and no
  // hugging, the mask is {5, 15, 20, 10}.
  shape->setFrame(bounds());
  auto mask = quartz::Layer::make();
  mask->setFrame({std::round(origin.x), std::round(origin.y), image->size().width, image->size().height});
  mask->setContents(image);
  mask->setContentsScale(appkit::Screen::main().backingScaleFactor());
  shape->setMask(mask);
  // Puts the layer back if an earlier call had taken it out.
  layer()->addSublayer(shape);
  return true;
}

bool LayerButton::placeTitleLayer(double spacing) {
  if (title().empty() || imagePosition() == appkit::ImagePosition::imageOnly) {
    if (titleLayer_) titleLayer_->removeFromSuperlayer();
    return false;
  }
  auto image = this->image();
  const appkit::Size size = quartz::measureText(title(), font());
  const ButtonPlacement placement{imagePosition(), imageHugsTitle(), spacing, bounds().size,
                                  image ? image->size() : appkit::Size{}, size};
  const appkit::Point origin = placement.titleOrigin();
  auto& text = titleLayer();
  // One point of slack: the renderer's hinted glyphs may come out a little
  // wider than measured, and a layer just as wide wraps the last word.
  text->setFrame({std::round(origin.x), std::round(origin.y), std::ceil(size.width) + 1, std::ceil(size.height)});
  text->setString(title());
  text->setFont(font());
  text->setFontSize(font().pointSize);
  text->setContentsScale(appkit::Screen::main().backingScaleFactor());
  layer()->addSublayer(text);
  return true;
}

}  // namespace vessora
