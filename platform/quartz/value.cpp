/*
 * Blends two property values of the same kind. interpolate() visits the alternative held and picks
 * the matching mix() overload; compound kinds work component by component down to the scalar one.
 * A new alternative in Value needs its own overload here to compile.
 */
#include "platform/quartz/value.h"

namespace vessora::quartz {
namespace {

// Progress is not clamped: from 10 to 20, a progress of 1.2 gives 22.
double mix(double a, double b, double p) { return a + (b - a) * p; }

Point mix(Point a, Point b, double p) { return {mix(a.x, b.x, p), mix(a.y, b.y, p)}; }

Size mix(Size a, Size b, double p) { return {mix(a.width, b.width, p), mix(a.height, b.height, p)}; }

Rect mix(const Rect& a, const Rect& b, double p) { return {mix(a.origin, b.origin, p), mix(a.size, b.size, p)}; }

Color mix(const Color& a, const Color& b, double p) {
  return {mix(a.red, b.red, p), mix(a.green, b.green, p), mix(a.blue, b.blue, p), mix(a.alpha, b.alpha, p)};
}

// Element-wise: exact for the translations and scales the kit animates as
// whole transforms; rotations go through the rotation key path instead.
Transform3D mix(const Transform3D& a, const Transform3D& b, double p) {
  Transform3D r;
  for (size_t i = 0; i < r.m.size(); ++i) r.m[i] = mix(a.m[i], b.m[i], p);
  return r;
}

}  // namespace

Value interpolate(const Value& from, const Value& to, double progress) {
  // Past this test both ends hold the same kind, which the std::get below relies on.
  if (from.index() != to.index() || std::holds_alternative<std::monostate>(from)) {
    return progress < 1 ? from : to;
  }
  return std::visit(
      [&](const auto& a) -> Value {
        using T = std::decay_t<decltype(a)>;
        // The check above has already returned for this case, but visit compiles the lambda for
        // each alternative and no mix() takes a monostate.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return a;
        } else {
          return mix(a, std::get<T>(to), progress);
        }
      },
      from);
}

}  // namespace vessora::quartz
