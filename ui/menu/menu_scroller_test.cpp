/*
 * Checks when the scroller brightens and dims, and what it draws. The timing tests step the
 * fixture's clock and read two values: alpha(), the opacity aimed for, and alphaValue(), the one
 * the view has. Pointer events are passed straight to the handlers, so no window is needed.
 */
#include "ui/menu/menu_scroller.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {
namespace {

class MenuScrollerTest : public appkit::test::AppKitTest {
 protected:
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  static appkit::Event at(appkit::EventType type) { return appkit::Event::mouse(type, nullptr, {2, 2}); }

  std::shared_ptr<MenuScroller> scroller_ = appkit::make<MenuScroller>(appkit::Rect{0, 0, 15, 100});
};

TEST_F(MenuScrollerTest, ScrollingBrightensAndDimsOneSecondAfterTheLastScroll) {
  // Nothing has set a target yet, so this is the view's own opacity and not alpha(), which still
  // starts at 0.
  EXPECT_EQ(scroller_->alphaValue(), 1.0) << "opaque until the first dimming";
  scroller_->setDoubleValue(0.2);
  advance(0.5);
  scroller_->setDoubleValue(0.4);
  // The second scroll came at 0.5 seconds, so its dimming is due at 1.5. This stops at 1.4, and
  // the next step of 0.1 reaches it.
  advance(0.9);
  EXPECT_EQ(scroller_->alpha(), 1.0) << "the second scroll put the dimming off";
  advance(0.1);
  EXPECT_EQ(scroller_->alpha(), MenuScroller::restingAlpha);
  EXPECT_EQ(scroller_->alphaValue(), MenuScroller::restingAlpha);

  // Hovering does not keep a scrolled list bright.
  scroller_->mouseEntered(at(appkit::EventType::mouseEntered));
  // Entering cancelled the pending dimming, but this scroll schedules a new one, due a second
  // later.
  scroller_->setDoubleValue(0.6);
  advance(1.0);
  EXPECT_EQ(scroller_->alpha(), MenuScroller::restingAlpha);
}

TEST_F(MenuScrollerTest, PointerBrightensAtOnceOnMoveAndDimsOnExit) {
  scroller_->mouseExited(at(appkit::EventType::mouseExited));
  EXPECT_EQ(scroller_->alpha(), MenuScroller::restingAlpha);
  scroller_->mouseMoved(at(appkit::EventType::mouseMoved));
  EXPECT_EQ(scroller_->alpha(), 1.0);
  EXPECT_EQ(scroller_->alphaValue(), 1.0) << "at once, without animation";

  scroller_->setDoubleValue(0.5);
  // Leaving dims at once but does not cancel the dimming scheduled by the scroll. That one still
  // fires a second later, finds the target already at 0.3 and returns.
  scroller_->mouseExited(at(appkit::EventType::mouseExited));
  EXPECT_EQ(scroller_->alpha(), MenuScroller::restingAlpha);
  advance(2);
  EXPECT_EQ(scroller_->alpha(), MenuScroller::restingAlpha) << "the late dimming finds nothing to do";
}

TEST_F(MenuScrollerTest, KnobUnderAFaintTrackAndOneTrackingArea) {
  scroller_->setKnobProportion(0.5);
  for (auto type : {MenuScrollerType::vertical, MenuScrollerType::horizontal}) {
    scroller_->type = type;
    quartz::GraphicsContext context({15, 100});
    scroller_->draw(context, scroller_->bounds());
    // One fill for the knob, then one for the track, in that order.
    ASSERT_EQ(context.operations().size(), 2u);
    const auto knob = scroller_->rectForPart(appkit::Scroller::Part::knob);
    quartz::Path expected;
    expected.addRoundedRect(type == MenuScrollerType::vertical ? knob.insetBy(5, 0) : knob.insetBy(0, 3), 3, 3);
    // The context records paths after its transform, so the expected path has to go through the
    // same one.
    EXPECT_EQ(context.operations()[0].path, expected.transformed(context.ctm()));
    EXPECT_EQ(context.operations()[0].color, quartz::Color::white());
    EXPECT_EQ(context.operations()[1].color, quartz::Color::white().withAlpha(0.15));
  }
  scroller_->updateTrackingAreas();
  scroller_->updateTrackingAreas();
  ASSERT_EQ(scroller_->trackingAreas().size(), 1u);
  // The three options the scroller asks for, in AppKit's values: 0x01 | 0x02 | 0x40.
  EXPECT_EQ(scroller_->trackingAreas().front()->options(), 0x43u);
}

}  // namespace
}  // namespace vessora
