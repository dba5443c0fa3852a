#include "platform/quartz/timing_function.h"

#include <algorithm>
#include <array>

namespace vessora::quartz {
namespace {

double bezier(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

const std::shared_ptr<const TimingFunction>& TimingFunction::named(Name name) {
  // Function-local statics give the one-time, thread-safe creation the
  // shared constants need.
  static const std::array<std::shared_ptr<const TimingFunction>, 5> functions{
      std::make_shared<const TimingFunction>(Point{0, 0}, Point{1, 1}),
      std::make_shared<const TimingFunction>(Point{0.42, 0}, Point{1, 1}),
      std::make_shared<const TimingFunction>(Point{0, 0}, Point{0.58, 1}),
      std::make_shared<const TimingFunction>(Point{0.42, 0}, Point{0.58, 1}),
      std::make_shared<const TimingFunction>(Point{0.25, 0.1}, Point{0.25, 1}),
  };
  return functions[static_cast<size_t>(name)];
}

double TimingFunction::evaluate(double x) const {
  x = std::clamp(x, 0.0, 1.0);
  if (x == 0 || x == 1) return x;
  // x(t) is monotonic for control points inside the unit square, so
  // bisection always converges.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 60; ++i) {
    t = (lo + hi) / 2;
    if (bezier(c1_.x, c2_.x, t) < x) {
      lo = t;
    } else {
      hi = t;
    }
  }
  return bezier(c1_.y, c2_.y, t);
}

}  // namespace vessora::quartz
