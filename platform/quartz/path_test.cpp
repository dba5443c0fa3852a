/*
 * Checks the geometry of Path's arcs and its subpath bookkeeping, then the conversion from
 * BezierPath. Arc cases compare the start, the end and the total turn, since the end points alone
 * cannot tell the short way from the long way round. The remaining tests look at elements by
 * index, so they also fix the order in which the building methods emit them.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/quartz/bezier_path.h"
#include "platform/quartz/path.h"

namespace vessora::quartz {
namespace {

using Type = Path::Element::Type;
using std::numbers::pi;

void expectNear(Point actual, Point expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

// Signed angle an arc path turns through, summed from its curve end points
// (each curve spans at most a quarter turn, so each step is unambiguous).
double turnedAngle(const Path& path, Point center) {
  double total = 0;
  // The first element must be the move to the arc's start; a path that reaches the arc by a line
  // would be measured from the wrong point.
  Point previous = path.elements().front().points[0];
  for (const auto& e : path.elements()) {
    if (e.type != Type::curveTo) continue;
    const Point p = e.points[2];
    double step = std::atan2(p.y - center.y, p.x - center.x) - std::atan2(previous.y - center.y, previous.x - center.x);
    // atan2 jumps by a whole turn at 180 degrees: going from 170 to -170 gives -340, which this
    // brings back to 20.
    if (step > pi) step -= 2 * pi;
    if (step < -pi) step += 2 * pi;
    total += step;
    previous = p;
  }
  return total;
}

TEST(PathArc, EndPointsAndDirections) {
  struct Case {
    const char* name;
    double start, end;
    bool clockwise;
    double expectedTurn;  // positive is counter-clockwise
  };
  // Clockwise from 15 to 240 degrees, the sweep is 15 - 240 = -225, which wraps to 135 and is
  // expected as -135. Clockwise from 240 to 300, -60 wraps to 300, the long way.
  const Case cases[] = {
      {"quarter counter-clockwise", 1.5 * pi, 2 * pi, false, pi / 2},
      {"clockwise across zero", 15 * pi / 180, 240 * pi / 180, true, -135 * pi / 180},
      {"clockwise the long way", 240 * pi / 180, 300 * pi / 180, true, -300 * pi / 180},
      {"counter-clockwise wraps", 300 * pi / 180, 240 * pi / 180, false, 300 * pi / 180},
      {"whole turn counter-clockwise", 0, 2 * pi, false, 2 * pi},
      {"two turns apart is one circle", pi, 5 * pi, true, -2 * pi},
      {"same angle is no arc", 1, 1, false, 0},
  };
  const Point c{50, 40};
  const double r = 20;
  for (const Case& k : cases) {
    Path p;
    p.addArc(c, r, k.start, k.end, k.clockwise);
    // Even the case without an arc leaves a move, so the front element and current point read
    // below exist.
    ASSERT_FALSE(p.isEmpty()) << k.name;
    EXPECT_EQ(p.elements().front().type, Type::moveTo) << k.name;
    expectNear(p.elements().front().points[0], {c.x + r * std::cos(k.start), c.y + r * std::sin(k.start)}, k.name);
    const Point end = *p.currentPoint();
    // Taken from the expected turn rather than from the case's end angle; the two differ at most
    // by whole turns, which name the same point.
    const double endAngle = k.start + k.expectedTurn;
    expectNear(end, {c.x + r * std::cos(endAngle), c.y + r * std::sin(endAngle)}, k.name);
    EXPECT_NEAR(turnedAngle(p, c), k.expectedTurn, 1e-9) << k.name;
    for (const auto& e : p.elements()) {
      if (e.type == Type::curveTo) {
        // Only end points lie on the circle; the control points sit outside it.
        EXPECT_NEAR(std::hypot(e.points[2].x - c.x, e.points[2].y - c.y), r, 1e-9) << k.name;
      }
    }
  }
}

TEST(PathArc, JoinsCurrentPointWithALine) {
  Path p;
  p.moveTo({0, 0});
  // Clockwise from pi to 0 is a half turn from (5, 0) to (15, 0), drawn as two quarter curves
  // after the move and the joining line.
  p.addArc({10, 0}, 5, pi, 0, true);
  ASSERT_GE(p.elements().size(), 3u);
  EXPECT_EQ(p.elements()[1].type, Type::lineTo);
  expectNear(p.elements()[1].points[0], {5, 0}, "line to the arc's start");
  expectNear(*p.currentPoint(), {15, 0}, "arc end");
  // One subpath shows that the arc was joined on without a move of its own.
  EXPECT_EQ(p.subpathCount(), 1);
}

TEST(PathArc, TangentArcRoundsACorner) {
  // The lower-left corner of a bar: down the left edge, round the corner,
  // along the bottom.
  Path p;
  p.moveTo({0, 10});
  p.addArcToPoint({0, 0}, {50, 0}, 5);
  ASSERT_EQ(p.elements().size(), 3u);
  EXPECT_EQ(p.elements()[1].type, Type::lineTo);
  expectNear(p.elements()[1].points[0], {0, 5}, "first tangent point");
  const auto& curve = p.elements()[2];
  ASSERT_EQ(curve.type, Type::curveTo);
  // The arc's centre is (5, 5) and it makes a quarter turn, so each control point lies this far
  // from its tangent point, towards the corner.
  const double k = 5 * 0.5522847498307936;
  expectNear(curve.points[0], {0, 5 - k}, "control 1");
  expectNear(curve.points[1], {5 - k, 0}, "control 2");
  expectNear(curve.points[2], {5, 0}, "second tangent point");
}

TEST(PathArc, TangentArcOnStraightLineIsALine) {
  Path p;
  p.moveTo({0, 0});
  // The sides from the corner point in opposite directions, so their cross product is zero and the
  // radius plays no part.
  p.addArcToPoint({10, 0}, {20, 0}, 5);
  ASSERT_EQ(p.elements().size(), 2u);
  EXPECT_EQ(p.elements()[1].type, Type::lineTo);
  expectNear(p.elements()[1].points[0], {10, 0}, "corner point");
}

TEST(PathBuilding, LineAfterCloseStartsANewSubpath) {
  Path p;
  p.addRect({0, 0, 10, 10});
  p.lineTo({20, 20});
  EXPECT_EQ(p.subpathCount(), 2);
  // The rectangle takes elements 0 to 4: a move, three lines and a close. Element 5 is the move
  // that lineTo inserts before its own line.
  EXPECT_EQ(p.elements()[5].type, Type::moveTo);
  expectNear(p.elements()[5].points[0], {0, 0}, "new subpath at the closed one's start");
}

TEST(BezierPathConversion, TwoSubpathsRoundTrip) {
  BezierPath b;
  b.moveTo({1, 2});
  b.lineTo({30, 2});
  // BezierPath takes the end point first and the controls after it, while Path stores the end
  // last; the checks at the bottom catch a mix-up.
  b.curveTo({30, 40}, {35, 10}, {36, 30});
  b.close();
  b.moveTo({5, 5});
  b.appendArc({10, 10}, 5, 180, 270, false);
  b.lineTo({20, 20});

  const Path p = b.cgPath();
  EXPECT_EQ(p.subpathCount(), 2);
  // Equal counts mean the conversion neither adds nor drops elements, and keep the indexing in the
  // loop within range.
  ASSERT_EQ(static_cast<int>(p.elements().size()), b.elementCount());
  for (int i = 0; i < b.elementCount(); ++i) EXPECT_EQ(p.elements()[static_cast<size_t>(i)], b.element(i)) << i;
  // The curve keeps its control points apart from its end point.
  const auto& curve = p.elements()[2];
  expectNear(curve.points[0], {35, 10}, "control 1");
  expectNear(curve.points[1], {36, 30}, "control 2");
  expectNear(curve.points[2], {30, 40}, "end");
  EXPECT_TRUE(BezierPath().cgPath().isEmpty());
}

}  // namespace
}  // namespace vessora::quartz
