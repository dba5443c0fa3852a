#pragma once

#include <variant>

#include "platform/quartz/color.h"
#include "platform/quartz/geometry.h"

namespace vessora::quartz {

// A property value as animations carry it. The empty alternative is "no
// value" (a layer colour that is not set).
using Value = std::variant<std::monostate, double, Point, Size, Rect, Transform3D, Color>;

// The value `progress` of the way from `from` to `to` (progress may leave
// 0...1 on an overshooting curve). Values of different kinds, or with no
// value at one end, jump at the end of the way instead.
Value interpolate(const Value& from, const Value& to, double progress);

}  // namespace vessora::quartz
