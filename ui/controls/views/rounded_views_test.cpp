/*
 * Tests the outline function and the view with clipped corners. The path tests walk the outline's
 * elements in drawing order and look for each corner either as a curve or as a plain line end, for
 * each possible set of corners. The view test checks the layer settings and that a subview's layer
 * hangs below the clipping one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "platform/appkit/test_support.h"
#include "ui/controls/views/rounded_path.h"
#include "ui/controls/views/rounded_view.h"

namespace vessora {
namespace {

using Element = quartz::Path::Element;
using quartz::Point;

// Two cuts of 30 fit on the shorter side of 100, so neighbouring curves do not meet.
constexpr double W = 200, H = 100, R = 30;

struct Corner {
  Corners member;
  Point at, before, after;  // on the way round: the corner and where a rounding leaves and joins the edges
};

// Counter-clockwise from the bottom right, as the outline runs.
const std::vector<Corner> kCorners = {
    {Corners::bottomRight, {W, 0}, {W - R, 0}, {W, R}},
    {Corners::topRight, {W, H}, {W, H - R}, {W - R, H}},
    {Corners::topLeft, {0, H}, {R, H}, {0, H - R}},
    {Corners::bottomLeft, {0, 0}, {0, R}, {R, 0}},
};

// Where the outline turns at `c`: the index of the curve that rounds it or
// of the line that reaches it square, or -1 when it does neither.
int turnAt(const std::vector<Element>& e, const Corner& c, bool rounded) {
  // Starts at 1 because element 0 is the opening move, and because a curve is checked together
  // with the element before it.
  for (size_t i = 1; i < e.size(); ++i) {
    // A rounded corner needs the line to its near edge point directly before a curve that has both
    // control points on the corner.
    if (rounded && e[i] == Element{Element::Type::curveTo, {c.at, c.at, c.after}} &&
        e[i - 1] == Element{Element::Type::lineTo, {c.before}})
      return static_cast<int>(i);
    if (!rounded && e[i] == Element{Element::Type::lineTo, {c.at}}) return static_cast<int>(i);
  }
  return -1;
}

TEST(RoundedPathTest, RoundsExactlyTheCornersInTheSetGoingCounterClockwise) {
  // Four corner bits make sixteen sets, from none to all.
  for (int raw = 0; raw < 16; ++raw) {
    SCOPED_TRACE(raw);
    const Corners corners{raw};
    const auto path = roundedPath(W, H, corners, R);
    std::vector<Element> e;
    for (int i = 0; i < path.elementCount(); ++i) e.push_back(path.element(i));
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), (Element{Element::Type::moveTo, {Point{W, 0}}}));
    // One move and one line per corner make five, and each rounded corner adds a curve: 5 for raw
    // 0, 9 for raw 15.
    EXPECT_EQ(e.size(), 5u + static_cast<size_t>(std::popcount(static_cast<unsigned>(raw))));
    int previous = 0;
    for (const auto& c : kCorners) {
      const bool rounded = corners.contains(c.member);
      const int at = turnAt(e, c, rounded);
      // Each turn must come later than the one before it, which fixes the direction. A corner that
      // was not found gives -1 and fails here as well.
      EXPECT_GT(at, previous) << "corner (" << c.at.x << ", " << c.at.y << ") " << (rounded ? "rounded" : "square");
      previous = at;
      if (rounded) {
        // The opening move to the bottom-right point does not count, as turnAt accepts only a line
        // for a square corner.
        EXPECT_EQ(turnAt(e, c, false), -1) << "a rounded corner is never reached";
      }
    }
    EXPECT_EQ(path.windingRule(), quartz::FillRule::nonZero);
  }
}

TEST(RoundedPathTest, CornerSetsCombineByTheirBits) {
  EXPECT_EQ((Corners::topLeft | Corners::bottomLeft | Corners::topRight | Corners::bottomRight), Corners::all);
  // The bits 2 and 8 add up to 10.
  EXPECT_EQ((Corners::bottomLeft | Corners::bottomRight).rawValue, 10);
  EXPECT_TRUE(Corners::all.contains(Corners::topRight | Corners::bottomLeft));
  EXPECT_FALSE((Corners::bottomLeft | Corners::bottomRight).contains(Corners::topLeft));
  // The empty set passes because 0 & 0 equals 0.
  EXPECT_TRUE(Corners{}.contains(Corners{}));
}

class RoundedViewTest : public appkit::test::AppKitTest {};

TEST_F(RoundedViewTest, ClipsItselfAndItsSubviewsToFourteenPointCorners) {
  auto rounded = appkit::make<RoundedView>(appkit::Rect{0, 0, 120, 60});
  auto inside = appkit::make<appkit::View>(appkit::Rect{0, 0, 120, 60});
  rounded->addSubview(inside);
  EXPECT_FALSE(rounded->translatesAutoresizingMaskIntoConstraints());
  EXPECT_TRUE(rounded->wantsLayer());
  EXPECT_EQ(rounded->layer()->cornerRadius(), 14.0);
  EXPECT_TRUE(rounded->layer()->masksToBounds());
  // The subview never asks for a layer itself. Its layer has to sit under the rounded one for the
  // mask to cut it.
  EXPECT_EQ(inside->layer()->superlayer(), rounded->layer());
}

}  // namespace
}  // namespace vessora
