#pragma once

#include <algorithm>
#include <cmath>

namespace vessora::quartz {

// A box of whole device pixels, or the whole device where what is drawn
// cannot be bounded beforehand.
struct DeviceBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool unbounded = false;

  static DeviceBox none() { return {}; }
  static DeviceBox all() { return {0, 0, 0, 0, true}; }
  // The pixels around a device point, with one more each way for
  // antialiasing.
  static DeviceBox around(double x, double y) {
    return {std::floor(x) - 1, std::floor(y) - 1, std::ceil(x) + 1, std::ceil(y) + 1};
  }

  bool isAll() const { return unbounded; }
  bool isEmpty() const { return !unbounded && (x1 <= x0 || y1 <= y0); }
  DeviceBox united(const DeviceBox& o) const {
    if (unbounded || o.unbounded) return all();
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  DeviceBox intersected(const DeviceBox& o) const {
    if (unbounded) return o;
    if (o.unbounded) return *this;
    const DeviceBox b{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return b.isEmpty() ? none() : b;
  }
  DeviceBox grownBy(int pixels) const {
    if (unbounded || isEmpty()) return *this;
    return {x0 - pixels, y0 - pixels, x1 + pixels, y1 + pixels};
  }
};

}  // namespace vessora::quartz
