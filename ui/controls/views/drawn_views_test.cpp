/*
 * Checks three small views by what they do with a click or what they draw. The click test compares
 * a plain view with a BackgroundView under the same counting parent. The drawing tests call draw
 * on a context of their own and read back the recorded fills, their order, colours and paths, so
 * no pixels are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"
#include "ui/controls/views/background_view.h"
#include "ui/controls/indicators/bell_circle_view.h"
#include "ui/controls/views/bottom_view.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

class DrawnViewsTest : public appkit::test::AppKitTest {};

TEST_F(DrawnViewsTest, BackgroundViewKeepsClicksFromTheViewsBehindIt) {
  auto window = shownWindow({0, 0, 200, 100});
  int parentClicks = 0;
  // Stands behind both children and counts the presses that they pass up to it.
  struct Counting : appkit::View {
    int* clicks = nullptr;
    void mouseDown(const appkit::Event&) override { ++*clicks; }
  };
  auto parent = appkit::make<Counting>();
  parent->clicks = &parentClicks;
  parent->setFrame({0, 0, 200, 100});
  window->contentView()->addSubview(parent);
  auto plain = appkit::make<appkit::View>(Rect{0, 0, 50, 50});
  auto background = BackgroundView::withColor(Color::rgb255(1, 2, 3));
  // withColor makes a view with a zero frame, so it needs one here before a click can hit it. It
  // sits at x 100 to 150, clear of the plain view at 0 to 50.
  background->setFrame({100, 0, 50, 50});
  parent->addSubview(plain);
  parent->addSubview(background);

  send(window, appkit::EventType::leftMouseDown, {10, 10});
  EXPECT_EQ(parentClicks, 1) << "a plain view passes its click on";
  send(window, appkit::EventType::leftMouseDown, {110, 10});
  EXPECT_EQ(parentClicks, 1);

  EXPECT_FALSE(background->translatesAutoresizingMaskIntoConstraints());
  EXPECT_TRUE(background->wantsLayer());
  EXPECT_EQ(background->layer()->backgroundColor(), Color::rgb255(1, 2, 3));
  // An empty subclass is enough to show that withColor returns the requested type without a cast.
  struct Tinted : BackgroundView {};
  std::shared_ptr<Tinted> subclass = BackgroundView::withColor<Tinted>(Color::white());
  EXPECT_EQ(subclass->layer()->backgroundColor(), Color::white());
}

TEST_F(DrawnViewsTest, BellBadgeDrawsItsRimOnePointUpAndRight) {
  auto bell = appkit::make<BellCircleView>(Rect{0, 0, 10, 10});
  EXPECT_FALSE(bell->translatesAutoresizingMaskIntoConstraints());
  quartz::GraphicsContext context({10, 10});
  bell->draw(context, {0, 0, 9, 9});
  const auto& ops = context.operations();
  // The order matters: the badge is filled second and covers the rim except where the rim's offset
  // lets it show.
  ASSERT_EQ(ops.size(), 2u);
  quartz::Path rim, badge;
  rim.addEllipse({1, 1, 9, 9});
  badge.addEllipse({0, 0, 9, 9});
  EXPECT_EQ(ops[0].color, Color::rgb255(25, 33, 70));
  EXPECT_EQ(ops[0].path, rim);
  EXPECT_EQ(ops[1].color, Color::rgb255(228, 59, 105));
  EXPECT_EQ(ops[1].path, badge);
}

TEST_F(DrawnViewsTest, BottomBarRoundsOnlyItsLowerCornersAndIsWhiteUntilColoured) {
  auto bar = appkit::make<BottomView>(Rect{0, 0, 100, 40});
  for (auto [colour, expected] : {std::pair<std::optional<Color>, Color>{std::nullopt, Color::white()},
                                  {Color::rgb255(9, 8, 7), Color::rgb255(9, 8, 7)}}) {
    bar->backgroundColor = colour;
    // A new context for each colour keeps the count of operations at one per draw.
    quartz::GraphicsContext context({100, 40});
    bar->draw(context, bar->bounds());
    ASSERT_EQ(context.operations().size(), 1u);
    const auto& fill = context.operations().front();
    EXPECT_EQ(fill.color, expected);
    const auto& e = fill.path.elements();
    // Square upper corners: the outline passes exactly through both.
    auto passes = [&](quartz::Point p) {
      // The recorded points have been through the context's transform, so the wanted point must go
      // through it too. This local hides the expected colour of the loop.
      const quartz::Point expected = context.ctm().apply(p);
      return std::ranges::any_of(e, [&](const auto& el) {
        // Closing a subpath adds no end point of its own to compare.
        if (el.type == quartz::Path::Element::Type::closeSubpath) return false;
        // A curve stores two control points before its end, hence index 2; moves and lines have
        // only the one point.
        const auto end = el.points[el.type == quartz::Path::Element::Type::curveTo ? 2 : 0];
        // Arc ends are computed in floating point, so they are matched within a small tolerance.
        return std::abs(end.x - expected.x) < 1e-9 && std::abs(end.y - expected.y) < 1e-9;
      });
    };
    EXPECT_TRUE(passes({100, 40}));
    EXPECT_TRUE(passes({0, 40}));
    // The corner only steers the arc, so no element may end there.
    EXPECT_FALSE(passes({0, 0})) << "lower corners are rounded";
    EXPECT_FALSE(passes({100, 0}));
    // The left arc's end on the bottom edge, 0 + 5.
    EXPECT_TRUE(passes({5, 0})) << "the rounding has radius 5";
  }
}

}  // namespace
}  // namespace vessora
