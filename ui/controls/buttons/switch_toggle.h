#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora {

// A pill-shaped on/off toggle made of two views: a rounded back view 1.6
// times as wide as high, and a round knob that slides from the left end
// (off) to the right end (on). On, the back view's border grows to half
// the height so the whole pill takes the fill colour. A press widens the
// knob; the release flips the state and animates for 0.3 s, and only when
// that animation ends does `callback` hear the new state.
//
// It is a plain view, not a control: no target, no action, no enabled state.
class SwitchToggle : public appkit::View {
 public:
  static constexpr double animationDuration = 0.3;

  explicit SwitchToggle(double height = 44) : height_(height) {}

  double height() const { return height_; }
  const std::shared_ptr<appkit::View>& backVw() const { return backVw_; }
  const std::shared_ptr<appkit::View>& circle() const { return circle_; }
  const appkit::ConstraintPtr& leftConstraint() const { return leftConstraint_; }
  const appkit::ConstraintPtr& widthConstraint() const { return widthConstraint_; }
  const appkit::ConstraintPtr& heightConstraint() const { return heightConstraint_; }

  // Told at the end of every toggle animation, also for a change made by
  // code and for one that set the state it already had.
  std::function<void(bool isOn)> callback;

  bool isOn() const { return isOn_; }
  void setIsOn(bool on);
  // Unset, the pill's corners are half its height.
  double radius() const { return radius_.value_or((height_ - 2 * outlineWidth_) / 2); }
  void setRadius(double radius);
  bool hasToggleBorder() const { return hasToggleBorder_; }
  void setHasToggleBorder(bool has);
  double outlineWidth() const { return outlineWidth_; }
  void setOutlineWidth(double width);
  double toggleBorderWidth() const { return toggleBorderWidth_; }
  void setToggleBorderWidth(double width);
  quartz::Color outlineColor() const { return outlineColor_; }
  void setOutlineColor(quartz::Color color);
  quartz::Color fillColor() const { return fillColor_; }
  void setFillColor(quartz::Color color);
  quartz::Color toggleColor() const { return toggleColor_; }
  void setToggleColor(quartz::Color color);
  quartz::Color backColor() const { return backColor_; }
  void setBackColor(quartz::Color color);

  void mouseDown(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  double knobSize() const { return height_ - 2 * outlineWidth_; }
  double onOffset() const { return outlineWidth_ + 0.6 * height_; }
  void setupViews();
  void updateAppearance(bool resizeKnob);
  void updateKnobBorder();
  void animatePress();
  void animateToggle();

  double height_;
  std::shared_ptr<appkit::View> backVw_ = appkit::make<appkit::View>();
  std::shared_ptr<appkit::View> circle_ = appkit::make<appkit::View>();
  appkit::ConstraintPtr leftConstraint_;
  appkit::ConstraintPtr heightConstraint_;
  appkit::ConstraintPtr widthConstraint_;
  std::optional<double> radius_;
  bool isOn_ = false;
  bool hasToggleBorder_ = true;
  double outlineWidth_ = 2;
  double toggleBorderWidth_ = 2;
  quartz::Color outlineColor_ = quartz::Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
  quartz::Color fillColor_ = quartz::Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
  quartz::Color toggleColor_ = quartz::Color::white();
  quartz::Color backColor_ = quartz::Color::white();
};

}  // namespace vessora
