/*
 * Draws a button from an image layer and a title layer, and shows its state by fading their
 * colours. Colour setters store a value and call animateColors, which picks the on or off set and
 * starts the fades. The mouse handlers share mouseDown_: a press toggles the state, leaving while
 * pressed toggles it back and ends the press, and a release sends the action only if the press is
 * still live.
 */
#include "ui/controls/flat_button.h"

#include <cmath>

#include "platform/appkit/application.h"
#include "platform/appkit/screen.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "ui/controls/button_placement.h"

namespace vessora {

namespace {

using appkit::ControlState;

// Animates `keyPath` of `layer` to `color` and makes it the model value;
// nothing when either is missing or the colour is already there.
void animateColor(quartz::Layer* layer, const std::optional<quartz::Color>& color, const char* keyPath,
                  double duration) {
  if (!layer || !color) return;
  const quartz::Value current = layer->value(keyPath);
  // Comparing with the model value, which is set at once below, keeps a repeated call from
  // starting a second fade.
  if (current == quartz::Value(*color)) return;
  auto change = quartz::BasicAnimation::make(keyPath);
  // A property that never had a colour changes without a starting value.
  if (std::holds_alternative<quartz::Color>(current)) change->fromValue = current;
  change->toValue = *color;
  change->duration = duration;
  change->removedOnCompletion = false;
  // The key path doubles as the animation's key, so a new fade of the same property replaces the
  // old one, which would otherwise stay attached after it ends.
  layer->addAnimation(change, keyPath);
  layer->setValue(keyPath, *color);
}

appkit::Size titleSize(const appkit::Button& button) {
  return quartz::measureText(button.title(), button.font());
}

}  // namespace

void FlatButton::setUp() {
  LayerButton::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
  layer()->setMasksToBounds(true);
  // animateColor skips an empty colour, so this one stays until a background colour is given for
  // the state shown.
  layer()->setBackgroundColor(quartz::Color::systemRed());
  setAlphaValue(isEnabled() ? 1.0 : 0.5);
  layoutImageLayer();
  layoutTitleLayer();
}

// Made on first use. animateColors may create it for a button that has no image; it stays out of
// the layer tree until layoutImageLayer adds it.
const std::shared_ptr<quartz::ShapeLayer>& FlatButton::imageLayer() {
  if (!imageLayer_) {
    imageLayer_ = quartz::ShapeLayer::make();
    imageLayer_->setDelegate(sharedAs<FlatButton>());
  }
  return imageLayer_;
}

const std::shared_ptr<quartz::TextLayer>& FlatButton::titleLayer() {
  if (!titleLayer_) {
    titleLayer_ = std::make_shared<quartz::TextLayer>();
    titleLayer_->setDelegate(sharedAs<FlatButton>());
  }
  return titleLayer_;
}

void FlatButton::setMomentary(bool momentary) {
  momentary_ = momentary;
  animateColors(state());
}

void FlatButton::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  layer()->setCornerRadius(radius);
}

void FlatButton::setBackgroundNormalColor(std::optional<quartz::Color> color) {
  backgroundNormalColor_ = color;
  animateColors(state());
}

void FlatButton::setBackgroundHighlightColor(std::optional<quartz::Color> color) {
  backgroundHighlightColor_ = color;
  animateColors(state());
}

void FlatButton::setTitleNormalColor(std::optional<quartz::Color> color) {
  titleNormalColor_ = color;
  animateColors(state());
}

void FlatButton::setState(ControlState state) {
  LayerButton::setState(state);
  animateColors(state);
}

void FlatButton::animateColors(ControlState state) {
  // A fade cut short here leaves the layer at its model value, and the next fade starts from
  // there.
  layer()->removeAllAnimations();
  for (const auto& sub : layer()->sublayers()) sub->removeAllAnimations();
  const bool on = state == ControlState::on;
  const double duration = on ? onAnimateDuration : offAnimateDuration;
  animateColor(layer().get(), on ? borderHighlightColor : borderNormalColor, "borderColor", duration);
  animateColor(layer().get(), on ? backgroundHighlightColor_ : backgroundNormalColor_, "backgroundColor", duration);
  animateColor(imageLayer().get(), on ? imageHighlightColor : imageNormalColor, "backgroundColor", duration);
  animateColor(titleLayer().get(), on ? titleHighlightColor : titleNormalColor_, "foregroundColor", duration);
}

void FlatButton::layoutImageLayer() {
  auto image = this->image();
  if (!image || imagePosition() == appkit::ImagePosition::noImage) {
    // Tests the field, not the getter, which would create a layer just to remove it.
    if (imageLayer_) imageLayer_->removeFromSuperlayer();
    return;
  }
  const ButtonPlacement placement{imagePosition(), imageHugsTitle(), spacing, bounds().size, image->size(),
                                  titleSize(*this)};
  const appkit::Point origin = placement.imageOrigin();
  // The layer fills the whole button and its background colour is the tint; the image is only a
  // mask that lets the colour through. Because the frame equals the bounds, the mask can be placed
  // in the button's own coordinates.
  imageLayer()->setFrame(bounds());
  auto mask = quartz::Layer::make();
  mask->setFrame({std::round(origin.x), std::round(origin.y), image->size().width, image->size().height});
  mask->setContents(image);
  imageLayer_->setMask(mask);
  layer()->addSublayer(imageLayer_);
}

void FlatButton::layoutTitleLayer() {
  if (title().empty() || imagePosition() == appkit::ImagePosition::imageOnly) {
    if (titleLayer_) titleLayer_->removeFromSuperlayer();
    return;
  }
  auto image = this->image();
  const appkit::Size size = titleSize(*this);
  // Without an image, a zero size stands in for it in the placement.
  const ButtonPlacement placement{imagePosition(), imageHugsTitle(), spacing, bounds().size,
                                  image ? image->size() : appkit::Size{}, size};
  const appkit::Point origin = placement.titleOrigin();
  auto& text = titleLayer();
  // The size is rounded up so the last letter isn't cut off: a width of 40.2 becomes 41.
  text->setFrame({std::round(origin.x), std::round(origin.y), std::ceil(size.width), std::ceil(size.height)});
  text->setString(title());
  text->setFont(font());
  text->setFontSize(font().pointSize);
  // Matches the screen's pixel density; at a scale of 1 the text would look blurred on a
  // high-density screen.
  text->setContentsScale(appkit::Screen::main().backingScaleFactor());
  layer()->addSublayer(text);
}

void FlatButton::toggleAndApply() {
  const ControlState next = state() == ControlState::on ? ControlState::off : ControlState::on;
  // Writes to the cell directly, not through setState, so the colours must be animated here as
  // well.
  cell()->setState(next);
  animateColors(next);
}

void FlatButton::mouseDown(const appkit::Event&) {
  if (!isEnabled()) return;
  mouseDown_ = true;
  toggleAndApply();
}

void FlatButton::mouseEntered(const appkit::Event&) {
  if (mouseDown_) toggleAndApply();
}

void FlatButton::mouseExited(const appkit::Event&) {
  if (!mouseDown_) return;
  // With the flag cleared, a release outside the button sends no action.
  mouseDown_ = false;
  toggleAndApply();
}

void FlatButton::mouseUp(const appkit::Event&) {
  if (!mouseDown_) return;
  mouseDown_ = false;
  // A momentary button goes off, on at the press and off again here, before the action is sent, so
  // the receiver finds it back in its old state. Other buttons keep the state the press gave them.
  if (momentary_) toggleAndApply();
  if (!action().empty()) appkit::Application::shared().sendAction(action(), target(), sharedAs<appkit::Object>());
}

}  // namespace vessora
