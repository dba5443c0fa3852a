#pragma once

#include <memory>

#include "platform/quartz/geometry.h"

namespace vessora::quartz {

// Pacing of an animation: a cubic Bezier from (0, 0) to (1, 1) through two
// control points, mapping elapsed fraction to progress.
class TimingFunction {
 public:
  enum class Name { linear, easeIn, easeOut, easeInEaseOut, defaultCurve };

  TimingFunction(Point control1, Point control2) : c1_(control1), c2_(control2) {}

  // One shared instance per name, made on first use.
  static const std::shared_ptr<const TimingFunction>& named(Name name);
  static const std::shared_ptr<const TimingFunction>& linear() { return named(Name::linear); }
  static const std::shared_ptr<const TimingFunction>& easeInEaseOut() { return named(Name::easeInEaseOut); }
  static const std::shared_ptr<const TimingFunction>& defaultFunction() { return named(Name::defaultCurve); }

  Point control1() const { return c1_; }
  Point control2() const { return c2_; }
  // Progress at elapsed fraction `x` (clamped to 0...1).
  double evaluate(double x) const;

 private:
  Point c1_;
  Point c2_;
};

}  // namespace vessora::quartz
