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

// `disappearingItem` marks an area that takes no clicks while work runs.
enum class Cursor { arrow, pointingHand, iBeam, openHand, closedHand, disappearingItem };

enum class FocusRingType { defaultType, none, exterior };

// How a view that translates its mask follows its superview's resizing:
// the flexible parts of each axis share the change in proportion to their
// sizes. The minimum-Y margin is the one at the superview's origin side.
using AutoresizingMask = unsigned;
namespace autoresizing {
constexpr AutoresizingMask none = 0;
constexpr AutoresizingMask minXMargin = 1u << 0;
constexpr AutoresizingMask widthSizable = 1u << 1;
constexpr AutoresizingMask maxXMargin = 1u << 2;
constexpr AutoresizingMask minYMargin = 1u << 3;
constexpr AutoresizingMask heightSizable = 1u << 4;
constexpr AutoresizingMask maxYMargin = 1u << 5;
}  // namespace autoresizing

}  // namespace vessora::appkit
