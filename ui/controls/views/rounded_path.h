#pragma once

#include "platform/quartz/bezier_path.h"

namespace vessora {

// Corners of a rectangle, named as they sit with y growing upwards.
struct Corners {
  int rawValue = 0;

  static const Corners topLeft;
  static const Corners bottomLeft;
  static const Corners topRight;
  static const Corners bottomRight;
  static const Corners all;

  constexpr bool contains(Corners other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr Corners operator|(Corners a, Corners b) { return {a.rawValue | b.rawValue}; }
  friend constexpr bool operator==(Corners, Corners) = default;
};

inline constexpr Corners Corners::topLeft{1};
inline constexpr Corners Corners::bottomLeft{2};
inline constexpr Corners Corners::topRight{4};
inline constexpr Corners Corners::bottomRight{8};
inline constexpr Corners Corners::all{15};

// The outline of the rectangle (0, 0, width, height), counter-clockwise from
// its bottom-right point, with each corner in `corners` cut by a curve that
// leaves and joins the edges `radius` away from it. Meant to be filled: the
// outline is left open and filling closes it.
quartz::BezierPath roundedPath(double width, double height, Corners corners, double radius);

}  // namespace vessora
