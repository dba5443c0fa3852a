#pragma once

#include <optional>
#include <vector>

#include "platform/quartz/geometry.h"

namespace vessora::quartz {

enum class FillRule { nonZero, evenOdd };

// A Core Graphics style path: subpaths of lines and cubic curves. Arcs are
// stored as the cubic curves that draw them, so every consumer (renderer,
// tests, stroke trimming) sees one element vocabulary.
class Path {
 public:
  struct Element {
    enum class Type { moveTo, lineTo, curveTo, closeSubpath };
    Type type;
    // moveTo/lineTo: points[0]; curveTo: control 1, control 2, end point.
    std::array<Point, 3> points{};
    friend bool operator==(const Element&, const Element&) = default;
  };

  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  int subpathCount() const;
  // The end of the last element, or nothing after a close with no move.
  std::optional<Point> currentPoint() const { return current_; }

  void moveTo(Point p);
  // A line (or curve) with no current point starts a subpath there instead.
  void lineTo(Point p);
  void curveTo(Point control1, Point control2, Point end);
  void closeSubpath();

  // Circular arc around `center`. Angles in radians from the positive x axis;
  // clockwise means towards smaller angles (as seen with y growing upwards).
  // The sweep is the way round from start to end in the given direction; when
  // the angles are a whole turn or more apart that way, one full circle. A
  // current point is joined to the arc's start by a line; without one the arc
  // starts a subpath.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  // Corner arc of `radius` tangent to the line from the current point to `p1`
  // and to the line from `p1` to `p2`; a line leads to the first tangent point.
  // Degenerate corners (collinear points, zero radius) add a line to `p1`.
  void addArcToPoint(Point p1, Point p2, double radius);
  void addRect(Rect r);
  void addEllipse(Rect r);
  void addRoundedRect(Rect r, double cornerWidth, double cornerHeight);
  void addPath(const Path& other);

  Path transformed(const AffineTransform& t) const;

 private:
  // Appends the curves of an arc whose start is already the current point.
  void appendArcCurves(Point center, double radius, double startAngle, double sweep);

  // Paths are equal when they draw the same elements.
  friend bool operator==(const Path& a, const Path& b) { return a.elements_ == b.elements_; }

  std::vector<Element> elements_;
  std::optional<Point> current_;
  Point subpathStart_;
  // After a close the next line or curve opens a new subpath at its start.
  bool closed_ = false;
};

}  // namespace vessora::quartz
