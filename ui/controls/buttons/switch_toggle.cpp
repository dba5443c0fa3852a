/*
 * Builds the toggle from a back view and a knob held by layout constraints, and moves it by
 * changing the constants of the stored ones and laying out again. A press only stretches the knob;
 * a release and a change from code both set the state first and then run the same animation, which
 * reads that state to pick the resting place, border and colour. The constraints are made during
 * set-up, so presses, toggles and outline width changes need set-up to have run.
 */
#include "ui/controls/buttons/switch_toggle.h"

#include "platform/appkit/animation_context.h"

namespace vessora {

namespace {
// Share of the knob's size that a press adds to its width: a 40 wide knob becomes 50.
constexpr double pressedGrowth = 0.25;
}

void SwitchToggle::setUp() {
  View::setUp();
  // The backing layer has to be requested before it can be styled, here and for the back view
  // below.
  circle_->setWantsLayer(true);
  auto knob = circle_->layer();
  knob->setBackgroundColor(quartz::Color::white());
  knob->setBorderWidth(2);
  knob->setBorderColor(quartz::Color::white());
  knob->setShadowColor(quartz::Color::black().withAlpha(0.4));
  knob->setShadowOpacity(1);
  knob->setShadowOffset({0, -2});
  knob->setShadowRadius(2);
  backVw_->setWantsLayer(true);
  backVw_->layer()->setMasksToBounds(false);
  setupViews();
}

void SwitchToggle::setupViews() {
  const double h = height_;
  // The back view goes in first because the knob's left edge is tied to it, and constraints
  // between views can be activated only once they share an ancestor.
  backVw_->layer()->setBackgroundColor(backColor_);
  addSubview(backVw_);
  backVw_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The pill's top is tied as well, so that it does not float inside the
  // toggle, which is exactly as high.
  appkit::LayoutConstraint::activate({
      backVw_->leftAnchor().equalTo(leftAnchor()),
      backVw_->topAnchor().equalTo(topAnchor()),
      backVw_->widthAnchor().equalToConstant(1.6 * h),
      backVw_->heightAnchor().equalToConstant(h),
  });

  addSubview(circle_, Ordering::above, backVw_);
  circle_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Left, width and height are kept because later changes rewrite their constants. The vertical
  // centring is not kept, as the knob never moves up or down.
  leftConstraint_ = circle_->leftAnchor().equalTo(backVw_->leftAnchor(), outlineWidth_);
  widthConstraint_ = circle_->widthAnchor().equalToConstant(knobSize());
  heightConstraint_ = circle_->heightAnchor().equalToConstant(knobSize());
  appkit::LayoutConstraint::activate(
      {leftConstraint_, circle_->centerYAnchor().equalTo(centerYAnchor()), widthConstraint_, heightConstraint_});

  // The toggle takes its width from the back view, 1.6 * 44 = 70.4 at the default height, so
  // whoever places it has to supply only a position.
  setTranslatesAutoresizingMaskIntoConstraints(false);
  appkit::LayoutConstraint::activate({
      rightAnchor().equalTo(backVw_->rightAnchor()),
      heightAnchor().equalToConstant(h),
  });
  // The constraints were just made with the current sizes, so only corners and borders are left to
  // set.
  updateAppearance(false);
}

void SwitchToggle::updateAppearance(bool resizeKnob) {
  if (resizeKnob) {
    leftConstraint_->setConstant(outlineWidth_);
    widthConstraint_->setConstant(knobSize());
    heightConstraint_->setConstant(knobSize());
    layoutSubtreeIfNeeded();
  }
  auto pill = backVw_->layer();
  pill->setCornerRadius(radius_.value_or(height_ / 2));
  pill->setBorderWidth(isOn_ ? height_ / 2 : outlineWidth_);
  pill->setBorderColor(outlineColor_);
  // An explicit radius is reduced by the outline so that the knob's curve runs parallel to the
  // pill's: 10 with an outline of 2 gives 8. Without one, both ends are half circles, 22 and 20 at
  // the default height.
  circle_->layer()->setCornerRadius(radius_ ? *radius_ - outlineWidth_ : knobSize() / 2);
}

// The width is kept while the border is hidden, so showing it again brings back the last width
// set.
void SwitchToggle::updateKnobBorder() {
  circle_->layer()->setBorderWidth(hasToggleBorder_ ? toggleBorderWidth_ : 0);
}

void SwitchToggle::mouseDown(const appkit::Event&) { animatePress(); }

void SwitchToggle::mouseUp(const appkit::Event&) {
  // The state must flip before the animation starts, since the animation reads it. The event's
  // position is not looked at.
  isOn_ = !isOn_;
  animateToggle();
}

void SwitchToggle::animatePress() {
  appkit::AnimationContext::runAnimationGroup([this](appkit::AnimationContext& context) {
    context.setDuration(animationDuration);
    // At height 44 the knob is 40 wide and grows by 10. On, its left edge moves from 28.4 to 18.4,
    // so the right edge stays at 68.4.
    const double k = knobSize();
    widthConstraint_->setConstant((1 + pressedGrowth) * k);
    // On, the knob keeps its right edge and grows to the left.
    if (isOn_) leftConstraint_->setConstant(onOffset() - pressedGrowth * k);
    appkit::AnimationContext::animate([this] { layoutSubtreeIfNeeded(); });
  });
}

void SwitchToggle::animateToggle() {
  // The completion holds the toggle weakly, so a toggle dropped in mid-animation can go away and
  // is then not called back.
  std::weak_ptr<SwitchToggle> weak = sharedAs<SwitchToggle>();
  appkit::AnimationContext::runAnimationGroup(
      [this](appkit::AnimationContext& context) {
        context.setDuration(animationDuration);
        appkit::AnimationContext::animate([this] {
          auto pill = backVw_->layer();
          pill->setBorderWidth(isOn_ ? height_ / 2 : outlineWidth_);
          pill->setBorderColor(isOn_ ? fillColor_ : outlineColor_);
          // Also undoes the growth of a press. At height 44 the knob returns to 40 wide, at 2 when
          // off or 2 + 26.4 = 28.4 when on.
          widthConstraint_->setConstant(knobSize());
          leftConstraint_->setConstant(isOn_ ? onOffset() : outlineWidth_);
          layoutSubtreeIfNeeded();
        });
      },
      [weak] {
        // Locking keeps the toggle alive during the callback, which hears the state as it is now,
        // not as it was when the animation began.
        auto self = weak.lock();
        if (self && self->callback) self->callback(self->isOn_);
      });
}

void SwitchToggle::setIsOn(bool on) {
  isOn_ = on;
  animateToggle();
}

void SwitchToggle::setRadius(double radius) {
  radius_ = radius;
  updateAppearance(false);
}

void SwitchToggle::setHasToggleBorder(bool has) {
  hasToggleBorder_ = has;
  updateKnobBorder();
}

void SwitchToggle::setToggleBorderWidth(double width) {
  toggleBorderWidth_ = width;
  updateKnobBorder();
}

void SwitchToggle::setOutlineWidth(double width) {
  outlineWidth_ = width;
  backVw_->layer()->setBorderWidth(width);
  updateAppearance(true);
}

void SwitchToggle::setOutlineColor(quartz::Color color) {
  outlineColor_ = color;
  backVw_->layer()->setBorderColor(color);
}

void SwitchToggle::setFillColor(quartz::Color color) {
  // While off, the colour is only stored; the next animation to on applies it.
  fillColor_ = color;
  if (isOn_) backVw_->layer()->setBorderColor(color);
}

void SwitchToggle::setToggleColor(quartz::Color color) {
  toggleColor_ = color;
  circle_->setWantsLayer(true);
  circle_->layer()->setBackgroundColor(color);
}

void SwitchToggle::setBackColor(quartz::Color color) {
  backColor_ = color;
  backVw_->setWantsLayer(true);
  backVw_->layer()->setBackgroundColor(color);
}

}  // namespace vessora
