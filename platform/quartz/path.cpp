/*
 * Builds paths as a flat list of moves, lines, cubic curves and closes. Arcs, rectangles, ellipses
 * and appended paths all go through moveTo, lineTo, curveTo and closeSubpath, which keep the
 * current point, the subpath's start and the closed flag in step with the list. Circular arcs
 * share one routine that splits a signed sweep into curves of at most a quarter turn, and it
 * relies on its caller having put the current point at the arc's start.
 */
#include "platform/quartz/path.h"

#include <algorithm>
#include <numbers>

namespace vessora::quartz {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Control-point distance of a quarter circle drawn as one cubic curve.
constexpr double kQuarterKappa = 0.5522847498307936;

Point onCircle(Point c, double r, double angle) {
  return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

double length(Point v) { return std::hypot(v.x, v.y); }

}  // namespace

int Path::subpathCount() const {
  return static_cast<int>(std::count_if(elements_.begin(), elements_.end(), [](const Element& e) {
    return e.type == Element::Type::moveTo;
  }));
}

void Path::moveTo(Point p) {
  elements_.push_back({Element::Type::moveTo, {p}});
  current_ = p;
  subpathStart_ = p;
  closed_ = false;
}

void Path::lineTo(Point p) {
  if (!current_) return moveTo(p);
  // After a close the current point is the subpath's start; an explicit move there lets
  // subpathCount see the new subpath.
  if (closed_) moveTo(*current_);
  elements_.push_back({Element::Type::lineTo, {p}});
  current_ = p;
}

void Path::curveTo(Point control1, Point control2, Point end) {
  // Unlike lineTo, the curve is still appended after the move. That move clears closed_, so the
  // next check cannot add a second one.
  if (!current_) moveTo(control1);
  if (closed_) moveTo(*current_);
  elements_.push_back({Element::Type::curveTo, {control1, control2, end}});
  current_ = end;
}

void Path::closeSubpath() {
  if (!current_) return;
  elements_.push_back({Element::Type::closeSubpath, {}});
  current_ = subpathStart_;
  closed_ = true;
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  // Measure the sweep the way the arc runs; a whole turn or more is drawn
  // as one full circle, a negative remainder wraps round once.
  double sweep = clockwise ? startAngle - endAngle : endAngle - startAngle;
  if (sweep >= kTwoPi) {
    sweep = kTwoPi;
  } else if (sweep < 0) {
    // fmod keeps the sign of the sweep, so adding a turn gives more than zero and at most a whole
    // turn. Counter-clockwise from 300 to 240 degrees, -60 becomes 300.
    sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
  }
  const Point start = onCircle(center, radius, startAngle);
  // Either branch leaves the current point at the arc's start, even when the sweep is zero and no
  // curve follows.
  if (current_) {
    lineTo(start);
  } else {
    moveTo(start);
  }
  appendArcCurves(center, radius, startAngle, clockwise ? -sweep : sweep);
}

void Path::appendArcCurves(Point center, double radius, double startAngle, double sweep) {
  if (sweep == 0 || radius == 0) return;
  // One curve per started quarter turn: 300 degrees gives 3.33, so four curves of 75 degrees. The
  // small slack keeps a quarter turn that rounding made a hair too long from being split in two,
  // and the minimum of one keeps the division below valid when the slack swallows a tiny sweep.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / segments;
  // Distance from an end point to its control point along the tangent. It takes the sign of step,
  // so the same formulas below serve both directions; a quarter turn of radius 5 gives about 2.76.
  const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
  double a = startAngle;
  for (int i = 0; i < segments; ++i) {
    const double b = a + step;
    const Point p0 = onCircle(center, radius, a);
    const Point p3 = onCircle(center, radius, b);
    const Point c1{p0.x - k * std::sin(a), p0.y + k * std::cos(a)};
    const Point c2{p3.x + k * std::sin(b), p3.y - k * std::cos(b)};
    curveTo(c1, c2, p3);
    a = b;
  }
}

void Path::addArcToPoint(Point p1, Point p2, double radius) {
  if (!current_) return moveTo(p1);
  const Point p0 = *current_;
  const Point u = minus(p0, p1), v = minus(p2, p1);
  const double lu = length(u), lv = length(v);
  const double cross = u.x * v.y - u.y * v.x;
  // Scaling by both lengths makes this a test on the sine of the corner's angle, whatever the
  // path's size. It also keeps out straight and folded-back corners, where the tangent, sine or
  // bisector length divided by below would vanish.
  if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) return lineTo(p1);
  const Point nu{u.x / lu, u.y / lu}, nv{v.x / lv, v.y / lv};
  // Half the angle between the two sides; the clamp keeps rounding from pushing the cosine outside
  // what acos accepts. For a right angle and radius 5, the tangent points lie 5 from the corner
  // and the centre about 7.07 along the bisector.
  const double half = std::acos(std::clamp(nu.x * nv.x + nu.y * nv.y, -1.0, 1.0)) / 2;
  const double tangentDistance = radius / std::tan(half);
  const Point t1{p1.x + nu.x * tangentDistance, p1.y + nu.y * tangentDistance};
  const Point bisector{nu.x + nv.x, nu.y + nv.y};
  const double lb = length(bisector);
  const double centreDistance = radius / std::sin(half);
  const Point center{p1.x + bisector.x / lb * centreDistance, p1.y + bisector.y / lb * centreDistance};
  const Point t2{p1.x + nv.x * tangentDistance, p1.y + nv.y * tangentDistance};
  const double a1 = std::atan2(t1.y - center.y, t1.x - center.x);
  double sweep = std::atan2(t2.y - center.y, t2.x - center.x) - a1;
  // The corner arc is always the short way round.
  if (sweep > std::numbers::pi) sweep -= kTwoPi;
  // With the start at 180 degrees and the end at -90, the raw sweep of -270 becomes 90.
  if (sweep < -std::numbers::pi) sweep += kTwoPi;
  lineTo(t1);
  appendArcCurves(center, radius, a1, sweep);
}

void Path::addRect(Rect r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  closeSubpath();
}

// Four quarter curves from the point at the largest x, with the control distance scaled separately
// for each axis.
void Path::addEllipse(Rect r) {
  const double rx = r.width() / 2, ry = r.height() / 2;
  const double kx = rx * kQuarterKappa, ky = ry * kQuarterKappa;
  const double cx = r.midX(), cy = r.midY();
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  closeSubpath();
}

void Path::addRoundedRect(Rect r, double cornerWidth, double cornerHeight) {
  // Radii stop at half the side, so opposite corners meet but do not overlap: a 10 by 40 rectangle
  // with corners of 8 gets radii 5 and 8.
  const double rx = std::clamp(cornerWidth, 0.0, r.width() / 2);
  const double ry = std::clamp(cornerHeight, 0.0, r.height() / 2);
  if (rx == 0 || ry == 0) return addRect(r);
  const double kx = rx * kQuarterKappa, ky = ry * kQuarterKappa;
  const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  moveTo({x0 + rx, y0});
  lineTo({x1 - rx, y0});
  curveTo({x1 - rx + kx, y0}, {x1, y0 + ry - ky}, {x1, y0 + ry});
  lineTo({x1, y1 - ry});
  curveTo({x1, y1 - ry + ky}, {x1 - rx + kx, y1}, {x1 - rx, y1});
  lineTo({x0 + rx, y1});
  curveTo({x0 + rx - kx, y1}, {x0, y1 - ry + ky}, {x0, y1 - ry});
  lineTo({x0, y0 + ry});
  curveTo({x0, y0 + ry - ky}, {x0 + rx - kx, y0}, {x0 + rx, y0});
  closeSubpath();
}

// Replaying the elements, rather than copying them, also carries over the current point, subpath
// start and closed flag.
void Path::addPath(const Path& other) {
  for (const Element& e : other.elements_) {
    switch (e.type) {
      case Element::Type::moveTo: moveTo(e.points[0]); break;
      case Element::Type::lineTo: lineTo(e.points[0]); break;
      case Element::Type::curveTo: curveTo(e.points[0], e.points[1], e.points[2]); break;
      case Element::Type::closeSubpath: closeSubpath(); break;
    }
  }
}

Path Path::transformed(const AffineTransform& t) const {
  Path out = *this;
  for (Element& e : out.elements_)
    for (Point& p : e.points) p = t.apply(p);
  // The drawing state moves along with the elements, so the result can be extended from where the
  // original left off.
  if (out.current_) out.current_ = t.apply(*out.current_);
  out.subpathStart_ = t.apply(out.subpathStart_);
  return out;
}

}  // namespace vessora::quartz
