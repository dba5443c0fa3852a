/*
 * Draws the bar into a graphics context that records its operations, then inspects the recorded
 * fill: its colour, its rule and the points its outline passes through. A second test sends mouse
 * events through a real window and compares the window's frame before and after the drag.
 */
#include "ui/controls/views/top_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {
namespace {

using appkit::Rect;

class TopViewTest : public appkit::test::AppKitTest {};

TEST_F(TopViewTest, FillsADarkStripWithRoundedTopCorners) {
  auto bar = appkit::make<TopView>(Rect{0, 0, 300, 40});
  quartz::GraphicsContext context({300, 40});
  bar->draw(context, bar->bounds());
  ASSERT_EQ(context.operations().size(), 1u);
  const auto& fill = context.operations().front();
  EXPECT_EQ(fill.color, quartz::Color::rgb255(3, 15, 72));
  EXPECT_EQ(fill.fillRule, quartz::FillRule::nonZero);
  // The outline reaches a corner it keeps square and passes inside one it rounds.
  auto passes = [&](quartz::Point p) {
    return std::ranges::any_of(fill.path.elements(), [&](const auto& el) {
      if (el.type == quartz::Path::Element::Type::closeSubpath) return false;
      // A curve keeps its two control points first and its end point third; a move or a line has
      // its end point at index 0. A closing element adds no end point, so it is passed over above.
      const auto end = el.points[el.type == quartz::Path::Element::Type::curveTo ? 2 : 0];
      return std::abs(end.x - p.x) < 1e-9 && std::abs(end.y - p.y) < 1e-9;
    });
  };
  EXPECT_TRUE(passes({0, 0}));
  EXPECT_TRUE(passes({300, 0}));
  EXPECT_FALSE(passes({300, 40}));
  EXPECT_FALSE(passes({0, 40}));
  // Each rounding starts and ends 7 from its corner: 40 - 7 = 33 on the sides, and 300 - 7 = 293
  // and 7 along the top.
  for (quartz::Point tangent : {quartz::Point{300, 33}, {293, 40}, {7, 40}, {0, 33}}) {
    EXPECT_TRUE(passes(tangent)) << "radius 7 at (" << tangent.x << ", " << tangent.y << ")";
  }
}

TEST_F(TopViewTest, DraggingTheStripMovesTheWholeWindow) {
  auto window = shownWindow({100, 100, 300, 200}, appkit::style::borderless);
  auto bar = appkit::make<TopView>(Rect{0, 160, 300, 40});
  window->contentView()->addSubview(bar);
  send(window, appkit::EventType::leftMouseDown, {20, 180});
  send(window, appkit::EventType::leftMouseDragged, {20, 180});
  // The first drag repeats the press point, so this one makes the whole move: 30 right and 10
  // down, taking the origin from (100, 100) to (130, 90).
  send(window, appkit::EventType::leftMouseDragged, {50, 170});
  send(window, appkit::EventType::leftMouseUp, {50, 170});
  EXPECT_EQ(window->frame(), (Rect{130, 90, 300, 200}));

  // The strip covers y 160 to 200, so a press at y 20 lands below it.
  send(window, appkit::EventType::leftMouseDown, {20, 20});
  send(window, appkit::EventType::leftMouseDragged, {20, 20});
  send(window, appkit::EventType::leftMouseDragged, {60, 60});
  EXPECT_EQ(window->frame(), (Rect{130, 90, 300, 200})) << "dragging elsewhere leaves the window in place";
}

}  // namespace
}  // namespace vessora
