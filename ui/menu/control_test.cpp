/*
 * Calls the control's mouse handlers directly and moves a test clock forward to run fades and the
 * delayed action. The fixture records what the hover callback says, and highlight() reads the fade
 * back from the layer. The checks keep apart the layer's own fill colour and the colour shown by
 * its presentation layer, because a fade changes only the second.
 */
#include "ui/menu/control.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/appkit/tracking_area.h"
#include "platform/quartz/animation.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

using appkit::Event;
using appkit::EventType;
using quartz::Color;

class HoverControlTest : public appkit::test::AppKitTest {
 protected:
  HoverControlTest() {
    control_->hover = [this](bool inside) { hovers_.push_back(inside); };
  }

  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  // Null as long as no fade has been added, which the disabled test relies on.
  std::shared_ptr<const quartz::BasicAnimation> highlight() const {
    return std::dynamic_pointer_cast<const quartz::BasicAnimation>(control_->hoverLayer()->animation("fillColor"));
  }
  // The handlers leave their event unread, so the missing window does not matter.
  static Event pointer(EventType type) { return Event::mouse(type, nullptr, {5, 5}); }

  MenuConfiguration table_;
  // Built from table_, which therefore has to be declared first.
  std::shared_ptr<Control> control_ = appkit::make<Control>(table_);
  std::vector<bool> hovers_;
};

TEST_F(HoverControlTest, EnteringAndLeavingFadeTheHighlightAndTellTheOwner) {
  control_->mouseEntered(pointer(EventType::mouseEntered));
  auto in = highlight();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->fromValue, quartz::Value(Color::clear()));
  EXPECT_EQ(in->toValue, quartz::Value(table_.hoverColor()));
  EXPECT_EQ(in->duration, table_.hoverAnimationDuration());
  EXPECT_EQ(in->fillMode, quartz::FillMode::both);
  EXPECT_FALSE(in->removedOnCompletion);

  // The clock has not moved yet, so this fade replaces one still under way.
  control_->mouseExited(pointer(EventType::mouseExited));
  auto out = highlight();
  EXPECT_EQ(out->fromValue, quartz::Value(table_.hoverColor()));
  EXPECT_EQ(out->toValue, quartz::Value(Color::clear()));
  EXPECT_EQ(hovers_, (std::vector<bool>{true, false}));

  advance(1);
  auto shown = std::static_pointer_cast<quartz::ShapeLayer>(control_->hoverLayer()->presentationLayer());
  EXPECT_EQ(shown->fillColor(), Color::clear()) << "the last event decides what stays";
  EXPECT_EQ(control_->hoverLayer()->fillColor(), Color::clear()) << "the model colour is never changed";
}

TEST_F(HoverControlTest, DisabledControlIgnoresPointerAndClicks) {
  appkit::test::ActionLog log;
  control_->setOnAction(log.action());
  // An action is set above, so the disabled state alone explains why no click goes out.
  control_->setEnabled(false);
  control_->mouseEntered(pointer(EventType::mouseEntered));
  control_->mouseExited(pointer(EventType::mouseExited));
  control_->mouseUp(pointer(EventType::leftMouseUp));
  advance(1);
  EXPECT_FALSE(highlight());
  EXPECT_TRUE(hovers_.empty());
  EXPECT_TRUE(log.senders.empty());
}

TEST_F(HoverControlTest, ClickClearsAtOnceAndSendsOnceAfterTheDelayToTheActionOfThatMoment) {
  appkit::test::ActionLog first, second;
  control_->setOnAction(first.action());
  // Hovering never touches this colour, so it is set by hand to let the test see the click clear
  // it.
  control_->hoverLayer()->setFillColor(table_.hoverColor());

  control_->mouseUp(pointer(EventType::leftMouseUp));
  EXPECT_EQ(hovers_, std::vector<bool>{false});
  EXPECT_EQ(control_->hoverLayer()->fillColor(), Color::clear());
  // Swapped between click and delivery: nothing goes out at 0.14 seconds, and the second action is
  // called at 0.15.
  control_->setOnAction(second.action());
  advance(Control::actionDelay - 0.01);
  EXPECT_TRUE(second.senders.empty());
  advance(0.01);
  // A further second would bring out a repeated send.
  advance(1);
  EXPECT_TRUE(first.senders.empty());
  EXPECT_EQ(second.senders, std::vector<std::shared_ptr<appkit::Object>>{control_});

  control_->setOnAction({});
  control_->mouseUp(pointer(EventType::leftMouseUp));
  advance(1);
  EXPECT_EQ(second.senders.size(), 1u) << "a control without an action ignores clicks";
}

TEST_F(HoverControlTest, EveryLayoutReplacesTheTrackingAreaAndHighlightShape) {
  // Two sizes, so the second pass has to replace an existing area; a leftover one would make the
  // count 2.
  for (appkit::Rect frame : {appkit::Rect{0, 0, 100, 30}, appkit::Rect{0, 0, 140, 44}}) {
    control_->setFrame(frame);
    control_->layoutSubtreeIfNeeded();
    ASSERT_EQ(control_->trackingAreas().size(), 1u);
    const auto& area = control_->trackingAreas().front();
    EXPECT_EQ(area, control_->installedTrackingArea());
    EXPECT_EQ(area->rect(), control_->bounds());
    EXPECT_EQ(area->options(), 0x41u);
    EXPECT_EQ(area->owner(), control_);
    quartz::Path expected;
    expected.addRect(control_->bounds());
    EXPECT_EQ(control_->hoverLayer()->path(), expected);
  }
}

}  // namespace
}  // namespace vessora
