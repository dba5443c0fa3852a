#pragma once

#include "platform/quartz/geometry.h"

namespace vessora::appkit {

using Point = quartz::Point;
using Size = quartz::Size;
using Rect = quartz::Rect;

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Half-open containment, as mouse hit tests use it: the minimum edges are
// inside, the maximum edges are not.
inline bool pointInRect(Point p, const Rect& r) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}
inline bool rectsIntersect(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

enum class Orientation { horizontal, vertical };

// Layout priorities run from 1 to 1000; 1000 is required.
using LayoutPriority = double;
namespace priority {
constexpr LayoutPriority required = 1000;
constexpr LayoutPriority defaultHigh = 750;
constexpr LayoutPriority dragThatCanResizeWindow = 510;
constexpr LayoutPriority windowSizeStayPut = 500;
constexpr LayoutPriority defaultLow = 250;
constexpr LayoutPriority fittingSizeCompression = 50;
}  // namespace priority

enum class Cursor { arrow, pointingHand, iBeam, openHand, closedHand };

}  // namespace vessora::appkit
