/*
 * Drives a DropButton and a DropDownButton through their setters and mouseDown, then reads back
 * the state, layers and title record they leave behind. The DropButton tests go from press and
 * fade to the shape paths and then to relayout after a setter. The last test covers the sort
 * button, whose static arrow image the relayout test also borrows. Expected arrow positions are
 * worked out from the button's width, the arrow's 8 points and the spacing, so a change to one of
 * these has to be carried into the numbers here.
 */
#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/font.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/drop_down_button.h"

namespace vessora {
namespace {

using appkit::ControlState;
using quartz::Color;

class DropButtonsTest : public appkit::test::AppKitTest {
 protected:
  // The point {5, 5} lies inside the 140 by 40 button used with it, so the same event serves the
  // enabled and the disabled presses.
  static appkit::Event press() { return appkit::Event::mouse(appkit::EventType::leftMouseDown, nullptr, {5, 5}); }
};

TEST_F(DropButtonsTest, PressTurnsOnSendsAtOnceAndTheOutlineFades) {
  auto button = appkit::make<DropButton>(appkit::Rect{0, 0, 140, 40});
  appkit::test::ActionLog log;
  button->setOnAction(log.action());

  // No mouseUp is sent in this test: the state change and the action must both come from the
  // press.
  button->mouseDown(press());
  EXPECT_EQ(button->state(), ControlState::on);
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<appkit::Object>>{button}) << "sent on the press";
  EXPECT_EQ(button->upperLayer()->opacity(), 1);
  // The model opacity must read 0 right after the second press, while the "fade" animation still
  // covers the way from 1 to 0.
  button->mouseDown(press());
  EXPECT_EQ(button->state(), ControlState::off);
  EXPECT_EQ(button->upperLayer()->opacity(), 0);
  EXPECT_EQ(button->upperLayer()->animationKeys(), std::vector<std::string>{"fade"});
  auto fade = std::dynamic_pointer_cast<const quartz::BasicAnimation>(button->upperLayer()->animation("fade"));
  EXPECT_EQ(fade->fromValue, quartz::Value(1.0));
  EXPECT_EQ(fade->toValue, quartz::Value(0.0));
  EXPECT_EQ(fade->duration, 0.2);

  button->setEnabled(false);
  // Calling mouseDown directly goes round hitTest, so the unchanged state shows that the handler
  // itself ignores a disabled button. The null hit is checked separately below.
  button->mouseDown(press());
  EXPECT_EQ(button->state(), ControlState::off);
  EXPECT_EQ(button->lowLayer()->opacity(), 0.5);
  EXPECT_EQ(button->hitTest({5, 5}), nullptr);
}

TEST_F(DropButtonsTest, ShapesTakeTheColourAndCorners) {
  auto button = appkit::make<DropButton>(appkit::Rect{0, 0, 140, 40});
  button->layout();
  EXPECT_EQ(button->lowLayer()->fillColor(), std::nullopt) << "no colour, no fill";
  button->setCornerRadius(20);
  button->setBackgroundNormalColor(Color::rgb255(46, 51, 80));
  EXPECT_EQ(button->lowLayer()->fillColor(), Color::rgb255(46, 51, 80));
  EXPECT_EQ(button->upperLayer()->fillColor(), Color::rgb255(46, 51, 80));
  EXPECT_EQ(button->lowLayer()->path(), quartz::BezierPath::roundedRect({0, 0, 140, 40}, 10, 10).cgPath());
  EXPECT_EQ(button->upperLayer()->path(), DropButton::outlinePath({0, 0, 140, 40}).cgPath());
  const auto& outline = button->upperLayer()->path().elements();
  EXPECT_EQ(outline.front().points[0], (quartz::Point{35, 0}));
  EXPECT_NE(outline.back().type, quartz::Path::Element::Type::closeSubpath) << "the outline is left open";
}

TEST_F(DropButtonsTest, SpacingAndTitleColourLayOutAgainAtOnce) {
  auto button = appkit::make<DropButton>(appkit::Rect{0, 0, 200, 40});
  button->setFont(quartz::Font::system(18));
  button->setTitle("Automatic");
  button->setImage(DropDownButton::arrowImage(false));
  button->setImagePosition(appkit::ImagePosition::imageRight);
  const double before = button->imageLayer()->mask()->frame().origin.x;
  // The arrow sits against the right edge, less its own width and the default spacing: 200 - 8 - 5
  // = 187. With spacing 7 it moves to 185, and the title starts 7 points from the left edge.
  EXPECT_EQ(before, std::round(200 - 8 - 5.0));
  button->setSpacing(7);
  EXPECT_EQ(button->imageLayer()->mask()->frame().origin.x, std::round(200 - 8 - 7.0));
  EXPECT_EQ(button->titleLayer()->frame().origin.x, 7);
  button->setTitleNormalColor(Color::white());
  EXPECT_EQ(button->titleLayer()->foregroundColor(), Color::white());
}

TEST_F(DropButtonsTest, SortButtonShowsItsTextColourAndArrow) {
  auto button = appkit::make<DropDownButton>("Name", false, true);
  EXPECT_FALSE(button->isBordered());
  // Taken by value on purpose: attributedTitle() returns a reference to the live record, which the
  // setters below rewrite, so a reference would compare the record with itself.
  const auto first = button->attributedTitle();
  EXPECT_EQ(first.text, "Name");
  EXPECT_EQ(first.color, DropDownButton::inactiveColor);
  EXPECT_EQ(first.font, quartz::Font::namedOrSystem("Spartan-SemiBold", 10));
  EXPECT_EQ(first.arrowBounds.size, (appkit::Size{8, 5}));
  // The control's plain title carries the trailing space that parts it from the arrow; the
  // record's text does not.
  EXPECT_EQ(button->title(), "Name ");

  button->setArrowUp(false);
  EXPECT_NE(button->attributedTitle().arrow, first.arrow);
  EXPECT_EQ(button->attributedTitle().color, first.color) << "the arrow alone changes";
  EXPECT_EQ(button->attributedTitle().text, first.text);
  button->setActive(true);
  EXPECT_EQ(button->attributedTitle().color, Color::white());
}

}  // namespace
}  // namespace vessora
