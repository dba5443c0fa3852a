/*
 * Draws a drop-down field from two stacked shape layers plus the image and title layers of its
 * base class. Setters store a value and lay out the layers that depend on it, and `layout` redoes
 * them all from the current bounds. A press goes through `toggleState` to `setState`, which fades
 * the upper shape in or out, and then sends the action.
 */
#include "ui/controls/buttons/drop_button.h"

#include "platform/quartz/animation.h"
#include "platform/quartz/timing_function.h"

namespace vessora {

using appkit::ControlState;

void DropButton::setUp() {
  LayerButton::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
  layer()->setMasksToBounds(true);
  setAlphaValue(isEnabled() ? 1.0 : 0.5);
  // The lower shape is visible from the start and added first, so the upper one fades in over it.
  lowLayer_->setOpacity(1);
  upperLayer_->setOpacity(0);
  layer()->addSublayer(lowLayer_);
  layer()->addSublayer(upperLayer_);
  // Layers the button owns change at once; only the fade animates.
  for (const auto& sub : {lowLayer_, upperLayer_}) sub->setDelegate(sharedAs<DropButton>());
}

void DropButton::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  layoutBackgroundLayers();
}

void DropButton::setBackgroundNormalColor(std::optional<quartz::Color> color) {
  backgroundNormalColor_ = color;
  layoutBackgroundLayers();
}

void DropButton::setSpacing(double spacing) {
  spacing_ = spacing;
  layoutImageLayer();
  layoutTitleLayer();
}

void DropButton::setTitleNormalColor(std::optional<quartz::Color> color) {
  titleNormalColor_ = color;
  layoutImageLayer();
  layoutTitleLayer();
}

// The fade starts from a fixed end, so setting the same state again replays it. A state other than
// on or off leaves the upper shape as it is.
void DropButton::setState(ControlState state) {
  LayerButton::setState(state);
  if (state == ControlState::on) fade(0, 1);
  if (state == ControlState::off) fade(1, 0);
}

void DropButton::setEnabled(bool enabled) {
  LayerButton::setEnabled(enabled);
  lowLayer_->setOpacity(enabled ? 1 : 0.5);
}

void DropButton::toggleState() { setState(state() == ControlState::on ? ControlState::off : ControlState::on); }

void DropButton::fade(double from, double to) {
  auto fade = quartz::BasicAnimation::make("opacity");
  fade->fromValue = from;
  fade->toValue = to;
  fade->duration = 0.2;
  fade->timingFunction = quartz::TimingFunction::easeInEaseOut();
  fade->removedOnCompletion = false;
  // The layer's own opacity is set to the end value too, since an animation changes only what is
  // shown. The shared key lets a new fade replace one still running.
  upperLayer_->setOpacity(to);
  upperLayer_->addAnimation(fade, "fade");
}

// Rounds the two corners at `minY` and leaves those at `maxY` square. For 140 by 40 the right arc
// has its centre at (120, 20) and radius 20, running from (120, 0) to (140, 20). Arc ends meet the
// sides only when w / 7 equals h / 2, as here. The fractions of the width count from x 0, so `b`
// must start there.
quartz::BezierPath DropButton::outlinePath(appkit::Rect b) {
  const double w = b.size.width, h = b.size.height;
  quartz::BezierPath path;
  path.moveTo({0.25 * w, b.minY()});
  path.lineTo({0.75 * w, b.minY()});
  path.appendArc({6 * w / 7, b.midY()}, h / 2, 270, 360, false);
  path.lineTo({b.maxX(), b.maxY()});
  path.lineTo({b.minX(), b.maxY()});
  path.lineTo({b.minX(), b.midY()});
  path.appendArc({w / 7, b.midY()}, h / 2, 180, 270, false);
  return path;
}

void DropButton::layoutBackgroundLayers() {
  upperLayer_->setFillColor(backgroundNormalColor_);
  upperLayer_->setPath(outlinePath(bounds()).cgPath());
  lowLayer_->setFillColor(backgroundNormalColor_);
  // Half the set radius is used: 8 draws corners of 4.
  lowLayer_->setPath(quartz::BezierPath::roundedRect(bounds(), cornerRadius_ * 0.5, cornerRadius_ * 0.5).cgPath());
}

void DropButton::layoutImageLayer() {
  if (!placeImageLayer(spacing_)) return;
  // The image shows in black through its mask.
  imageLayer()->setBackgroundColor(quartz::Color::black());
  imageLayer()->setFillColor(quartz::Color::black());
}

void DropButton::layoutTitleLayer() {
  // The colour is applied only if the base class reports that it placed the title.
  if (placeTitleLayer(spacing_)) titleLayer()->setForegroundColor(titleNormalColor_);
}

void DropButton::layout() {
  layoutBackgroundLayers();
  layoutImageLayer();
  layoutTitleLayer();
}

void DropButton::mouseDown(const appkit::Event&) {
  if (!isEnabled()) return;
  // The state changes before the action is sent, so the receiver reads the new one.
  toggleState();
  sendAction();
}

}  // namespace vessora
