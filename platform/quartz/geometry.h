#pragma once

#include <array>
#include <cmath>

namespace vessora::quartz {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}

  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
  Rect insetBy(double dx, double dy) const {
    return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A 2-D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
  }
  bool isIdentity() const { return *this == AffineTransform{}; }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The map that applies `*this` first and `next` after it.
  AffineTransform then(const AffineTransform& next) const {
    return {a * next.a + b * next.c,        a * next.b + b * next.d,
            c * next.a + d * next.c,        c * next.b + d * next.d,
            tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
  }
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// A 4x4 layer transform applied to row vectors (p' = p M), translation in
// the fourth row, as layers use it.
struct Transform3D {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Transform3D identity() { return {}; }
  static Transform3D translation(double x, double y, double z = 0) {
    Transform3D t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
  }
  static Transform3D scale(double sx, double sy, double sz = 1) {
    Transform3D t;
    t.m[0] = sx;
    t.m[5] = sy;
    t.m[10] = sz;
    return t;
  }
  static Transform3D rotationZ(double radians) {
    Transform3D t;
    const double c = std::cos(radians), s = std::sin(radians);
    t.m[0] = c;
    t.m[1] = s;
    t.m[4] = -s;
    t.m[5] = c;
    return t;
  }
  bool isIdentity() const { return *this == Transform3D{}; }
  // The transform that applies `*this` first and `next` after it.
  Transform3D then(const Transform3D& next) const {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double s = 0;
        for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * next.m[k * 4 + j];
        r.m[i * 4 + j] = s;
      }
    return r;
  }
  // The part that acts in the x-y plane, which is all a flat renderer draws.
  AffineTransform affine() const { return {m[0], m[1], m[4], m[5], m[12], m[13]}; }
  // Angle of the rotation about z, read from the x-y part.
  double rotationAngleZ() const { return std::atan2(m[1], m[0]); }
  // The same transform with its rotation about z replaced by `radians`,
  // keeping scale and translation.
  Transform3D withRotationZ(double radians) const {
    const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[4], m[5]);
    Transform3D r = *this;
    const double c = std::cos(radians), s = std::sin(radians);
    r.m[0] = sx * c;
    r.m[1] = sx * s;
    r.m[4] = -sy * s;
    r.m[5] = sy * c;
    return r;
  }
  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

}  // namespace vessora::quartz
