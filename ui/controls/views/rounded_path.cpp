#include "ui/controls/views/rounded_path.h"

namespace vessora {

namespace {

// Approaches `corner` along the incoming edge and leaves it along the
// outgoing one; both control points sit on the corner, which gives the
// softer-than-circular curve the menus are drawn with.
void turn(quartz::BezierPath& path, quartz::Point before, quartz::Point corner, quartz::Point after, bool rounded) {
  if (!rounded) return path.lineTo(corner);
  path.lineTo(before);
  path.curveTo(after, corner, corner);
}

}  // namespace

quartz::BezierPath roundedPath(double width, double height, Corners corners, double radius) {
  const double w = width, h = height, r = radius;
  quartz::BezierPath path;
  path.moveTo({w, 0});
  turn(path, {w - r, 0}, {w, 0}, {w, r}, corners.contains(Corners::bottomRight));
  turn(path, {w, h - r}, {w, h}, {w - r, h}, corners.contains(Corners::topRight));
  turn(path, {r, h}, {0, h}, {0, h - r}, corners.contains(Corners::topLeft));
  turn(path, {0, r}, {0, 0}, {r, 0}, corners.contains(Corners::bottomLeft));
  return path;
}

}  // namespace vessora
