/*
 * Draws a radio button from a back circle, a ring, a dot and an optional label, and animates its
 * selection. A redraw goes through refresh, which first fits the square the layouts read and then
 * draws the button as off; a selected one is brought back by the same fade a click starts. The
 * state itself lives in the base class, whose hooks lead here to the fades and the delegate.
 */
#include "ui/controls/buttons/radio_button.h"

#include <cmath>
#include <numbers>

#include "platform/quartz/animation.h"
#include "platform/quartz/bezier_path.h"
#include "platform/quartz/transaction.h"

namespace vessora {

namespace {
constexpr quartz::Color systemGray = quartz::Color::rgb255(142, 142, 147);
// Shrinks the circles inside the square: a side of 16 gives a back circle and ring of radius 16 /
// 2 * 0.75 = 6 and a dot of 16 / 3 * 0.75 = 4.
constexpr double circleScale = 0.75;
}  // namespace

RadioButton::RadioButton(appkit::Rect frame, std::optional<std::string> title)
    : RadioBaseButton(frame), backgroundColor_(systemGray), innerSelectedColor_(systemGray) {
  if (title) {
    textLayer_ = quartz::TextLayer::make();
    textLayer_->setString(*title);
    textLayer_->setFontSize(14.0);
  }
}

void RadioButton::setup() {
  setWantsLayer(true);
  layer()->addSublayer(backLayer_);
  backLayer_->addSublayer(outerCircle_);
  backLayer_->addSublayer(innerCircle_);
  if (textLayer_) backLayer_->addSublayer(textLayer_);
  // The base draws the button for the first time, so the layers are put in place before it runs.
  RadioBaseButton::setup();
}

// A redraw replays the fade in of a selected button. An unselected one is
// drawn off at once: fading its dot out would flash the selected look
// every time the button is made or resized.
void RadioButton::updateAppearance() {
  refresh();
  if (isOn()) animateSelection();
}

void RadioButton::refresh() {
  quartz::WithoutImplicitAnimations quiet;
  updateRadioSquare(bounds().width(), bounds().height());
  layoutBackground();
  layoutOuterCircle();
  layoutInnerCircle();
  layoutText();
}

void RadioButton::updateRadioSquare(double width, double height) {
  // Fractions are cut, so a view of 20.7 by 16.9 gets a side of 16.
  const double side = std::min(std::trunc(width), std::trunc(height));
  radioSquare_ = {0, 0, side, side};
}

void RadioButton::layoutCircle(quartz::ShapeLayer& layer, double radius) {
  // The square starts at 0, 0, so the same frame fits the back layer and the circles nested in it,
  // and they share one centre.
  layer.setFrame(radioSquare_);
  quartz::BezierPath path;
  path.appendArc({radioSquare_.midX(), radioSquare_.midY()}, radius, 0, 360, false);
  layer.setPath(path.cgPath());
}

void RadioButton::layoutBackground() {
  layoutCircle(*backLayer_, radioSquare_.width() / 2 * circleScale);
  backLayer_->setFillColor(backgroundColor_);
  backLayer_->setStrokeColor(std::nullopt);
  backLayer_->setLineWidth(4.0);
  backLayer_->setOpacity(isEnabled() ? 1.0 : 0.5);
}

void RadioButton::layoutOuterCircle() {
  layoutCircle(*outerCircle_, radioSquare_.width() / 2 * circleScale);
  outerCircle_->setFillColor(quartz::Color::clear());
  outerCircle_->setStrokeColor(outerCircleColor_);
  outerCircle_->setLineWidth(2.0);
  // The ring marks a choice that can be made, so it stays when the button
  // is off; only the dot tells which one is chosen.
  outerCircle_->setOpacity(1);
}

void RadioButton::layoutInnerCircle() {
  layoutCircle(*innerCircle_, radioSquare_.width() / 3 * circleScale);
  innerCircle_->setFillColor(innerCircleColor_);
  innerCircle_->setStrokeColor(quartz::Color::clear());
  innerCircle_->setOpacity(0);
}

void RadioButton::layoutText() {
  if (!textLayer_) return;
  const double side = radioSquare_.width();
  textLayer_->setForegroundColor(quartz::Color::white());
  textLayer_->setBackgroundColor(quartz::Color::clear());
  textLayer_->setFrame({side + 5.0, textYoffset_, bounds().width() - side, bounds().height()});
  if (textFont_) textLayer_->setFont(*textFont_);
}

void RadioButton::fade(double from, double to, quartz::Color fromFill, quartz::Color toFill, double fillDuration) {
  auto opacity = quartz::BasicAnimation::make("opacity");
  opacity->fromValue = from;
  opacity->toValue = to;
  opacity->duration = fadeDuration;
  opacity->timingFunction = quartz::TimingFunction::easeInEaseOut();
  opacity->removedOnCompletion = false;
  auto fill = quartz::BasicAnimation::make("fillColor");
  fill->fromValue = fromFill;
  fill->toValue = toFill;
  fill->duration = fillDuration;
  // The explicit fades are the only animation.
  quartz::WithoutImplicitAnimations quiet;
  // The layers take the end values at once, so the final look does not depend on the animations. A
  // fade added under the same key replaces the one before.
  innerCircle_->setOpacity(to);
  innerCircle_->addAnimation(opacity, "opacity");
  backLayer_->addAnimation(fill, "fillColor");
  backLayer_->setFillColor(toFill);
}

// The fill colour's fade in takes the default duration.
void RadioButton::animateSelection() { fade(0, 1, backgroundColor_, innerSelectedColor_, 0); }

void RadioButton::animateDeselection() { fade(1, 0, innerSelectedColor_, backgroundColor_, fadeDuration); }

void RadioButton::didChangeSelection() {
  // Held for the whole call, since the button keeps only a weak reference. This runs before the
  // observers are told, so in a group the delegate hears of the chosen button before the one it
  // replaces.
  auto told = delegate();
  if (!told) return;
  if (isOn()) {
    told->didSelect(*this);
  } else {
    told->didDeselect(*this);
  }
}

void RadioButton::setEnabled(bool enabled) {
  RadioBaseButton::setEnabled(enabled);
  quartz::WithoutImplicitAnimations quiet;
  // Only the opacity changes here: a full redraw would replay a selected button's fade.
  backLayer_->setOpacity(enabled ? 1.0 : 0.5);
}

void RadioButton::setBackgroundColor(quartz::Color color) {
  // A selected button still settles on innerSelectedColor_; the new colour is then only where its
  // fill starts.
  backgroundColor_ = color;
  updateAppearance();
}

void RadioButton::setInnerCircleColor(quartz::Color color) {
  innerCircleColor_ = color;
  updateAppearance();
}

void RadioButton::setOuterCircleColor(quartz::Color color) {
  outerCircleColor_ = color;
  updateAppearance();
}

void RadioButton::setTextFont(std::optional<quartz::Font> font) {
  textFont_ = std::move(font);
  updateAppearance();
}

void RadioButton::setTextYoffset(double offset) {
  textYoffset_ = offset;
  updateAppearance();
}

}  // namespace vessora
