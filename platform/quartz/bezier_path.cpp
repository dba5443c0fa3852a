/*
 * Makes ready shapes on a fresh path, hands arcs on in radians and copies the elements out as a
 * plain Path.
 */
#include "platform/quartz/bezier_path.h"

#include <numbers>

namespace vessora::quartz {

BezierPath BezierPath::rect(Rect r) {
  BezierPath b;
  b.path_.addRect(r);
  return b;
}

BezierPath BezierPath::oval(Rect r) {
  BezierPath b;
  b.path_.addEllipse(r);
  return b;
}

BezierPath BezierPath::roundedRect(Rect r, double xRadius, double yRadius) {
  BezierPath b;
  b.path_.addRoundedRect(r, xRadius, yRadius);
  return b;
}

void BezierPath::appendArc(Point center, double radius, double startDegrees, double endDegrees,
                           bool clockwise) {
  // A half turn of 180 degrees becomes pi.
  constexpr double toRadians = std::numbers::pi / 180;
  path_.addArc(center, radius, startDegrees * toRadians, endDegrees * toRadians, clockwise);
}

Path BezierPath::cgPath() const {
  // Only elements go across; the winding rule and line width stay with this object.
  Path out;
  out.addPath(path_);
  return out;
}

}  // namespace vessora::quartz
