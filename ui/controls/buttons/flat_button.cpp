/*
 * Runs a flat button whose look is a set of layer colours chosen by its on or off state. Colour
 * setters, setState and mouse handling all end in animateColors, which picks the set for the state
 * and hands each colour to animateColor. The mouse handlers share mouseDown_, which marks a press
 * still in progress: mouseDown sets it, and leaving or releasing clears it. setUp must have run
 * first, since the setters reach straight into layer().
 */
#include "ui/controls/buttons/flat_button.h"

#include "platform/quartz/animation.h"

namespace vessora {

namespace {

using appkit::ControlState;

// Animates `keyPath` of `layer` to `color` and makes it the model value;
// nothing when either is missing or the colour is already there.
void animateColor(quartz::Layer* layer, const std::optional<quartz::Color>& color, const char* keyPath,
                  double duration) {
  // An unset colour leaves the property as it is. A button without titleHighlightColor therefore
  // keeps its normal title colour while on.
  if (!layer || !color) return;
  const quartz::Value current = layer->value(keyPath);
  if (current == quartz::Value(*color)) return;
  auto change = quartz::BasicAnimation::make(keyPath);
  // A property that never had a colour changes without a starting value.
  if (std::holds_alternative<quartz::Color>(current)) change->fromValue = current;
  change->toValue = *color;
  change->duration = duration;
  // The finished animation stays listed under its key until animateColors clears it or another one
  // takes the key.
  change->removedOnCompletion = false;
  layer->addAnimation(change, keyPath);
  // The animation only affects what is displayed; the model value must be set too, or the old
  // colour would return when it ends.
  layer->setValue(keyPath, *color);
}

}  // namespace

void FlatButton::setUp() {
  LayerButton::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
  layer()->setMasksToBounds(true);
  layer()->setBackgroundColor(quartz::Color::systemRed());
  setAlphaValue(isEnabled() ? 1.0 : 0.5);
  // Both layouts add sublayers to layer(), so they come after setWantsLayer.
  layoutImageLayer();
  layoutTitleLayer();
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
  // Animations from the previous state are dropped first, so that a property whose new colour is
  // unset or unchanged does not go on playing an old change.
  layer()->removeAllAnimations();
  for (const auto& sub : layer()->sublayers()) sub->removeAllAnimations();
  const bool on = state == ControlState::on;
  const double duration = on ? onAnimateDuration : offAnimateDuration;
  animateColor(layer().get(), on ? borderHighlightColor : borderNormalColor, "borderColor", duration);
  animateColor(layer().get(), on ? backgroundHighlightColor_ : backgroundNormalColor_, "backgroundColor", duration);
  animateColor(imageLayer().get(), on ? imageHighlightColor : imageNormalColor, "backgroundColor", duration);
  animateColor(titleLayer().get(), on ? titleHighlightColor : titleNormalColor_, "foregroundColor", duration);
}

void FlatButton::layoutImageLayer() { placeImageLayer(spacing); }

void FlatButton::layoutTitleLayer() { placeTitleLayer(spacing); }

void FlatButton::toggleAndApply() {
  const ControlState next = state() == ControlState::on ? ControlState::off : ControlState::on;
  // Sets the state on the cell, which does not pass through the setState override here, so the
  // colours are applied by hand on the next line.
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
  // Clearing the flag cancels the click: a later mouseUp returns early and sends nothing, and
  // coming back in does not resume the press.
  mouseDown_ = false;
  toggleAndApply();
}

void FlatButton::mouseUp(const appkit::Event&) {
  if (!mouseDown_) return;
  mouseDown_ = false;
  // A momentary button turns back before the action goes out, so its handler sees the state from
  // before the press. A toggle button keeps the state that mouseDown gave it.
  if (momentary_) toggleAndApply();
  sendAction();
}

}  // namespace vessora
