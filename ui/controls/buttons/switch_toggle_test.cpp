/*
 * Puts toggles in a window and steps the clock by hand, so that geometry, layer values and
 * callbacks can be checked before, during and after an animation. Frames and layer properties take
 * their final values as soon as a change starts, while presentation layers show the values on the
 * way. Steps of 0.31 s are used to pass the end of the 0.3 s animation, and shorter ones to stop
 * inside it. Since each toggle sits in the window's corner, window coordinates are also toggle
 * coordinates.
 */
#include "ui/controls/buttons/switch_toggle.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

class SwitchToggleTest : public appkit::test::AppKitTest {
 protected:
  // A toggle placed at the window's bottom-left corner.
  std::shared_ptr<SwitchToggle> shown(double height = 44) {
    auto toggle = appkit::make<SwitchToggle>(height);
    auto content = window_->contentView();
    content->addSubview(toggle);
    // Only the position is tied; width and height come from the toggle's own constraints.
    appkit::LayoutConstraint::activate(
        {toggle->leftAnchor().equalTo(content->leftAnchor()), toggle->bottomAnchor().equalTo(content->bottomAnchor())});
    // Lays out at once, so that the frames are real before a test reads them or sends a press.
    toggle->layoutSubtreeIfNeeded();
    return toggle;
  }
  // Moving the clock is not enough: the work that has come due must also run, or completions would
  // still be waiting when the test looks.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  void press(double x, double y) { send(window_, appkit::EventType::leftMouseDown, {x, y}); }
  void release(double x, double y) { send(window_, appkit::EventType::leftMouseUp, {x, y}); }

  std::shared_ptr<appkit::Window> window_ = shownWindow({0, 0, 200, 100});
};

TEST_F(SwitchToggleTest, GeometryTable) {
  struct Case {
    double height;
    double outlineWidth;
    bool on;
    bool pressed;
    double knobX;
    double knobWidth;
  };
  // The knob is the height less two outlines, and its on position is the outline plus 0.6 of the
  // height: 0.5 + 18 = 18.5 for height 30. A press adds 29 / 4 = 7.25, giving 36.25; on, the left
  // edge moves to 18.5 - 7.25 = 11.25 and the right one stays at 47.5.
  const Case cases[] = {
      {44, 2, false, false, 2, 40},
      {44, 2, true, false, 28.4, 40},
      {30, 0.5, false, false, 0.5, 29},
      {30, 0.5, true, false, 18.5, 29},
      // Pressed, the knob grows by a quarter towards the middle.
      {30, 0.5, false, true, 0.5, 36.25},
      {30, 0.5, true, true, 11.25, 36.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " on " << c.on << " pressed " << c.pressed);
    auto toggle = shown(c.height);
    toggle->setOutlineWidth(c.outlineWidth);
    toggle->setIsOn(c.on);
    advance(0.31);
    // In the last row this point is 16.25, left of the resting knob at 18.5, so the press lands on
    // the bare pill and must still count.
    if (c.pressed) press(c.knobX + 5, c.height / 2);
    const Rect knob = toggle->circle()->frame();
    // Factors such as 0.6 and 1.6 have no exact binary form, hence the tolerance.
    EXPECT_NEAR(knob.origin.x, c.knobX, 1e-9);
    EXPECT_NEAR(knob.width(), c.knobWidth, 1e-9);
    EXPECT_NEAR(knob.height(), c.height - 2 * c.outlineWidth, 1e-9);
    EXPECT_NEAR(knob.midY(), c.height / 2, 1e-9);
    EXPECT_NEAR(toggle->frame().width(), 1.6 * c.height, 1e-9);
    EXPECT_EQ(toggle->frame().height(), c.height);
    EXPECT_EQ(toggle->backVw()->frame(), toggle->bounds());
    // Clears the corner for the next row, whose press must not meet this toggle.
    toggle->removeFromSuperview();
  }
}

TEST_F(SwitchToggleTest, DefaultLook) {
  auto toggle = shown();
  auto pill = toggle->backVw()->layer();
  auto knob = toggle->circle()->layer();
  EXPECT_EQ(pill->cornerRadius(), 22);
  EXPECT_EQ(knob->cornerRadius(), 20);
  EXPECT_EQ(pill->borderWidth(), 2);
  EXPECT_EQ(pill->backgroundColor(), Color::white());
  EXPECT_EQ(knob->borderWidth(), 2);
  EXPECT_EQ(knob->backgroundColor(), Color::white());
  EXPECT_EQ(knob->shadowOffset(), (appkit::Size{0, -2}));
  EXPECT_EQ(toggle->radius(), 20) << "unset, read back as half the knob";

  // The knob's radius is the given one less the outline: 10 - 2 = 8.
  toggle->setRadius(10);
  EXPECT_EQ(pill->cornerRadius(), 10);
  EXPECT_EQ(knob->cornerRadius(), 8);
  toggle->setToggleBorderWidth(3);
  EXPECT_EQ(knob->borderWidth(), 3);
  toggle->setHasToggleBorder(false);
  EXPECT_EQ(knob->borderWidth(), 0);
  // A width set while the border is hidden must not bring it back.
  toggle->setToggleBorderWidth(4);
  EXPECT_EQ(knob->borderWidth(), 0);
}

TEST_F(SwitchToggleTest, ClickReportsTheNewStateWhenTheAnimationEnds) {
  auto toggle = shown();
  const Color green = Color::rgb255(94, 215, 117);
  toggle->setFillColor(green);
  std::vector<bool> heard;
  toggle->callback = [&](bool on) { heard.push_back(on); };

  press(10, 22);
  EXPECT_NEAR(toggle->circle()->frame().width(), 50, 1e-9);
  // Lets the press animation run out, so the empty list shows that its end reports nothing, not
  // that it is still running.
  advance(0.31);
  EXPECT_TRUE(heard.empty()) << "a press alone reports nothing";
  release(10, 22);
  EXPECT_TRUE(toggle->isOn());
  auto pill = toggle->backVw()->layer();
  EXPECT_EQ(pill->borderWidth(), 22);
  EXPECT_EQ(pill->borderColor(), green);
  // From the release, the steps reach 0.15 s, 0.29 s and 0.301 s: midway, just before the end and
  // just past it.
  advance(0.15);
  const double midway = pill->presentationLayer()->borderWidth();
  EXPECT_GT(midway, 2);
  EXPECT_LT(midway, 22);
  EXPECT_GT(toggle->circle()->layer()->presentationLayer()->position().x, 2);
  EXPECT_TRUE(heard.empty()) << "not before the animation ends";
  advance(0.14);
  EXPECT_TRUE(heard.empty());
  // Media time is a double of the clock; the end lands within a tick of 0.3 s.
  advance(0.011);
  EXPECT_EQ(heard, std::vector<bool>{true});
  EXPECT_NEAR(toggle->circle()->frame().origin.x, 28.4, 1e-9);

  // No press comes before this release, and the knob now rests at 28.4, so the point is on the
  // bare pill; the state flips all the same.
  release(10, 22);
  advance(0.31);
  EXPECT_EQ(heard, (std::vector<bool>{true, false})) << "a release flips wherever it lands";
  EXPECT_EQ(pill->borderColor(), toggle->outlineColor());
}

TEST_F(SwitchToggleTest, CodeChangesReportToo) {
  auto toggle = shown();
  std::vector<bool> heard;
  toggle->callback = [&](bool on) { heard.push_back(on); };
  toggle->setIsOn(true);
  advance(0.31);
  toggle->setIsOn(true);
  advance(0.31);
  EXPECT_EQ(heard, (std::vector<bool>{true, true})) << "also when the value did not change";

  // With the toggle out of the window and the local pointer reset, only the running animation
  // could still hold it. The count staying at two shows that the closure was not called for it
  // either.
  std::weak_ptr<SwitchToggle> weak = toggle;
  toggle->setIsOn(false);
  toggle->removeFromSuperview();
  toggle.reset();
  advance(0.31);
  EXPECT_TRUE(weak.expired()) << "a running animation does not keep the toggle";
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(SwitchToggleTest, OutlineChangesWhileOnShowTheOutlineUntilTheNextToggle) {
  auto toggle = shown();
  toggle->setFillColor(Color::systemRed());
  toggle->setIsOn(true);
  advance(0.31);
  const Color blue = Color::rgb255(32, 40, 100);
  toggle->setOutlineColor(blue);
  auto pill = toggle->backVw()->layer();
  EXPECT_EQ(pill->borderColor(), blue);
  // While on, the border stays at half the height, 22, whatever the outline; the knob shrinks to
  // 44 - 2 * 4 = 36.
  toggle->setOutlineWidth(4);
  EXPECT_EQ(toggle->leftConstraint()->constant(), 4) << "the knob's left constant goes to the off end";
  EXPECT_EQ(pill->borderWidth(), 22);
  EXPECT_EQ(toggle->widthConstraint()->constant(), 36);
  // Setting the state it already has runs the whole animation again, which brings back the fill
  // colour and moves the knob to 4 + 26.4 = 30.4.
  toggle->setIsOn(true);
  advance(0.31);
  EXPECT_EQ(pill->borderColor(), Color::systemRed());
  EXPECT_NEAR(toggle->leftConstraint()->constant(), 4 + 26.4, 1e-9);
}

}  // namespace
}  // namespace vessora
