/*
 * Checks the checkmark's geometry as plain path elements, then the view's styling, resizing and
 * reveal. The path test needs no view; the others share a fixture that builds one from a test
 * style table and moves a controlled clock, so that timed reveals can be stopped midway and looked
 * at.
 */
#include "ui/menu/checkmark_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/test_support.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

using quartz::Path;
using quartz::Point;

// Both values differ from the shipped table's white and 0, so a view that ignored its table would
// fail the styling test.
struct VisibleCheckmark : MenuConfiguration {
  quartz::Color checkmarkColor() const override { return quartz::Color::rgb255(10, 20, 30); }
  double checkmarkLineWidth() const override { return 2.5; }
};

class CheckmarkViewTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<CheckmarkView> view_ = appkit::make<CheckmarkView>(std::make_shared<VisibleCheckmark>());

  // Moves the clock, then runs what is waiting; a step of 0 lets queued callbacks run without time
  // passing.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
};

// Allows for rounding in the sines, cosines and scaled offsets.
void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(CheckmarkPath, RingSpansTheWidthAndTheTickScalesWithTheWidthOnly) {
  struct Case {
    appkit::Size size;
    Point tickStart, tickLow, tickEnd;
  };
  // In the second case s is 0.4 and the centre (20, 10), so the low point is (20 - 6 * 0.4, 10 +
  // 15.9 * 0.4) = (17.6, 16.36). The height moves the centre but does not scale the tick.
  const Case cases[] = {
      {{100, 100}, {27, 49}, {44, 65.9}, {72.8, 36.6}},
      {{40, 20}, {10.8, 9.6}, {17.6, 16.36}, {29.12, 4.64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width);
    const Path path = CheckmarkView::checkmarkPath(c.size);
    const auto& e = path.elements();
    // The ring's move, at least one curve and the tick's three elements; the reads from the end
    // below rely on it.
    ASSERT_GE(e.size(), 5u);
    const Point centre{c.size.width / 2, c.size.height / 2};
    // The ring starts on the left (angle π) and every piece of it keeps the
    // radius of half the width.
    EXPECT_EQ(e.front().type, Path::Element::Type::moveTo);
    expectNear(e.front().points[0], {0, centre.y});
    // Stops before the last three elements, which belong to the tick.
    for (size_t i = 1; i + 3 < e.size(); ++i) {
      ASSERT_EQ(e[i].type, Path::Element::Type::curveTo);
      // The third point of a cubic curve is where it ends; the first two are control points.
      const Point end = e[i].points[2];
      EXPECT_NEAR(std::hypot(end.x - centre.x, end.y - centre.y), centre.x, 1e-9);
    }
    const auto tail = e.end() - 3;
    EXPECT_EQ(tail[0].type, Path::Element::Type::moveTo);
    expectNear(tail[0].points[0], c.tickStart);
    EXPECT_EQ(tail[1].type, Path::Element::Type::lineTo);
    expectNear(tail[1].points[0], c.tickLow);
    EXPECT_EQ(tail[2].type, Path::Element::Type::lineTo);
    expectNear(tail[2].points[0], c.tickEnd);
  }
}

TEST_F(CheckmarkViewTest, StartsHiddenAndStyledFromTheTable) {
  const auto& shape = view_->checkmarkLayer();
  EXPECT_TRUE(view_->isFlipped());
  EXPECT_EQ(shape->superlayer(), view_->layer());
  EXPECT_EQ(shape->strokeEnd(), 0);
  EXPECT_EQ(shape->lineWidth(), 2.5);
  EXPECT_EQ(shape->strokeColor(), quartz::Color::rgb255(10, 20, 30));
  EXPECT_EQ(shape->fillColor(), quartz::Color::clear());
  EXPECT_EQ(shape->lineCap(), quartz::LineCap::round);
  EXPECT_EQ(shape->lineJoin(), quartz::LineJoin::round);
}

TEST_F(CheckmarkViewTest, ResizingRecomputesTheShape) {
  // Setting the frame is not enough: the path is rebuilt in the layout pass.
  view_->setFrame({0, 0, 40, 20});
  view_->layoutSubtreeIfNeeded();
  EXPECT_EQ(view_->checkmarkLayer()->path(), CheckmarkView::checkmarkPath({40, 20}));
}

TEST_F(CheckmarkViewTest, ZeroDurationRevealsAtOnceAndCompletesBeforeReturning) {
  int completions = 0;
  view_->animateCheckmark(0, [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(view_->checkmarkLayer()->strokeEnd(), 1);
  // No animation is left behind, not even an implicit one for the stroke end.
  EXPECT_TRUE(view_->checkmarkLayer()->animationKeys().empty());
}

TEST_F(CheckmarkViewTest, TimedRevealDrawsTheStrokeAndCompletesWhenItStops) {
  int completions = 0;
  view_->animateCheckmark(0.4, [&] { ++completions; });
  const auto& shape = view_->checkmarkLayer();
  EXPECT_EQ(shape->strokeEnd(), 1) << "the model value is the end value at once";
  auto reveal = std::dynamic_pointer_cast<const quartz::BasicAnimation>(shape->animation("animateCheckmark"));
  ASSERT_TRUE(reveal);
  EXPECT_EQ(reveal->fromValue, quartz::Value(0.0));
  EXPECT_EQ(reveal->toValue, quartz::Value(1.0));
  EXPECT_EQ(reveal->duration, 0.4);
  EXPECT_FALSE(reveal->removedOnCompletion);
  EXPECT_EQ(reveal->timingFunction, quartz::TimingFunction::easeInEaseOut());

  // Halfway through 0.4 seconds the shown value lies between the ends; the later step of 0.3
  // passes the end.
  advance(0.2);
  auto shown = std::static_pointer_cast<quartz::ShapeLayer>(shape->presentationLayer());
  EXPECT_GT(shown->strokeEnd(), 0);
  EXPECT_LT(shown->strokeEnd(), 1);
  EXPECT_EQ(completions, 0);
  advance(0.3);
  EXPECT_EQ(completions, 1);

  // A reveal replaced before its end still calls its completion.
  int replaced = 0;
  view_->animateCheckmark(1.0, [&] { ++replaced; });
  // Same animation key, so this replaces the first reveal. Its stop and the later natural stop
  // each call the stored callback, giving 1 and then 2.
  view_->animateCheckmark(1.0, [&] { ++replaced; });
  advance(0);
  EXPECT_EQ(replaced, 1) << "the replaced reveal's stop runs the newest completion";
  advance(1.1);
  EXPECT_EQ(replaced, 2);
}

}  // namespace
}  // namespace vessora
