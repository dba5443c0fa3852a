#include "platform/quartz/frame_rate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::quartz {

namespace {

// Pixels a frame may move the fastest ink by and still read as motion
// rather than as a jump.
constexpr double kPixelsAFrame = 1;
// The same for a turn, counted at its outermost ink: the rest of its ink,
// nearer the centre, moves less, and each frame is drawn (or resampled)
// antialiased at its exact angle, so a slow turn stepping a pixel and a
// half at its rim still reads as one smooth motion. The loader's turn is
// on screen for as long as the main screen shows, and each of its frames
// costs the program and the X server alike: a third fewer is worth more
// there than anywhere.
constexpr double kPixelsATurnFrame = 1.5;

// The steepest stretch of a pacing curve, as a multiple of linear pacing's
// progress: an eased motion moves faster than its mean in its middle.
double steepest(const Animation& animation) {
  if (!animation.timingFunction || animation.timingFunction == TimingFunction::linear()) return 1;
  constexpr int kSteps = 32;
  double most = 1, before = animation.timingFunction->evaluate(0);
  for (int step = 1; step <= kSteps; ++step) {
    const double now = animation.timingFunction->evaluate(static_cast<double>(step) / kSteps);
    most = std::max(most, (now - before) * kSteps);
    before = now;
  }
  return most;
}

// The largest change of `animation`'s value a second of its own time, in
// the value's units: a number's, or a point's length.
std::optional<double> steepestChange(const PropertyAnimation& animation) {
  const double duration = animation.duration > 0 ? animation.duration : 0;
  if (duration <= 0) return std::nullopt;
  auto distance = [](const Value& a, const Value& b) -> std::optional<double> {
    if (const auto* x = std::get_if<double>(&a); x && std::holds_alternative<double>(b)) {
      return std::abs(std::get<double>(b) - *x);
    }
    if (const auto* p = std::get_if<Point>(&a); p && std::holds_alternative<Point>(b)) {
      const Point& q = std::get<Point>(b);
      return std::hypot(q.x - p->x, q.y - p->y);
    }
    return std::nullopt;
  };
  if (const auto* basic = dynamic_cast<const BasicAnimation*>(&animation)) {
    // An absent end of a turn stands for the model's angle, which layers
    // here keep at none; a slide's stands for a place not known here.
    const Value from = basic->fromValue.value_or(Value(0.0));
    const Value to = basic->toValue.value_or(Value(0.0));
    const auto change = distance(from, to);
    if (!change) return std::nullopt;
    return *change / duration;
  }
  if (const auto* frames = dynamic_cast<const KeyframeAnimation*>(&animation)) {
    const auto& values = frames->values;
    if (values.size() < 2) return 0.0;
    const bool timed = frames->keyTimes.size() == values.size();
    double most = 0;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      const auto change = distance(values[i], values[i + 1]);
      if (!change) return std::nullopt;
      const double span = timed ? frames->keyTimes[i + 1] - frames->keyTimes[i]
                                : 1.0 / static_cast<double>(values.size() - 1);
      // A jump (two values at one time) shows at once, in one frame.
      if (span <= 0) {
        if (*change > 0) return std::nullopt;
        continue;
      }
      most = std::max(most, *change / (span * duration));
    }
    return most;
  }
  return std::nullopt;
}

bool isTurn(std::string_view keyPath) {
  return keyPath == "transform.rotation.z" || keyPath == "transform.rotation";
}

bool isSlide(std::string_view keyPath) {
  return keyPath == "position" || keyPath == "position.x" || keyPath == "position.y" ||
         keyPath == "transform.translation" || keyPath == "transform.translation.x" ||
         keyPath == "transform.translation.y";
}

// How far from its anchor point (the centre it turns about) the layer and
// its sublayers put ink, in points of its own coordinates.
double reach(const Layer& layer) {
  const Rect b = layer.bounds();
  const Point anchor{b.origin.x + layer.anchorPoint().x * b.size.width,
                     b.origin.y + layer.anchorPoint().y * b.size.height};
  double most = 0;
  auto include = [&](Point p, double grown) {
    most = std::max(most, std::hypot(p.x - anchor.x, p.y - anchor.y) + grown);
  };
  auto includeRect = [&](const Rect& r) {
    for (const Point corner : {r.origin, Point{r.maxX(), r.origin.y}, Point{r.origin.x, r.maxY()},
                               Point{r.maxX(), r.maxY()}}) {
      include(corner, 0);
    }
  };
  const auto* shape = dynamic_cast<const ShapeLayer*>(&layer);
  // A shape's ink is its path's, grown by half its stroke; anything else
  // fills its bounds. A curve is followed in steps of at most a point along
  // its control polygon: its control points lie further out than its ink
  // (for a round arc, by a twelfth), and every frame drawn for that distance
  // would show no motion.
  if (shape) {
    const double grown = shape->strokeColor() ? shape->lineWidth() / 2 : 0;
    Point current{};
    for (const auto& element : shape->path().elements()) {
      const auto& p = element.points;
      switch (element.type) {
        case Path::Element::Type::moveTo:
        case Path::Element::Type::lineTo:
          include(p[0], grown);
          current = p[0];
          break;
        case Path::Element::Type::curveTo: {
          const double polygon = std::hypot(p[0].x - current.x, p[0].y - current.y) +
                                 std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) + std::hypot(p[2].x - p[1].x, p[2].y - p[1].y);
          const int steps = std::max(8, static_cast<int>(std::ceil(polygon)));
          for (int step = 1; step <= steps; ++step) {
            const double t = static_cast<double>(step) / steps, u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            include({a * current.x + b * p[0].x + c * p[1].x + d * p[2].x,
                     a * current.y + b * p[0].y + c * p[1].y + d * p[2].y},
                    grown);
          }
          current = p[2];
          break;
        }
        case Path::Element::Type::closeSubpath: break;
      }
    }
  }
  if (!shape || layer.backgroundColor() || layer.borderWidth() > 0 || layer.contents()) includeRect(b);
  for (const auto& sub : layer.sublayers()) includeRect(sub->frame());
  if (layer.shadowOpacity() > 0) {
    most += layer.shadowRadius() + std::hypot(layer.shadowOffset().width, layer.shadowOffset().height);
  }
  return most;
}

// Frames a second `animation` on `layer` needs, its time running `pace`
// times as fast as media time.
double rateOf(const Animation& animation, const Layer& layer, double pace, double scale, double most) {
  const double speed = pace * std::abs(animation.speed);
  if (const auto* group = dynamic_cast<const AnimationGroup*>(&animation)) {
    double rate = 0;
    for (const auto& child : group->animations) {
      if (child) rate = std::max(rate, rateOf(*child, layer, speed, scale, most));
    }
    return rate;
  }
  const auto* property = dynamic_cast<const PropertyAnimation*>(&animation);
  if (!property) return most;
  const bool turn = isTurn(property->keyPath);
  if (!turn && !isSlide(property->keyPath)) return most;
  const auto change = steepestChange(*property);
  if (!change) return most;
  // Radians a second times the reach is the ink's speed in points.
  const double points = *change * steepest(*property) * speed * (turn ? reach(layer) : 1);
  return std::min(most, points * scale / (turn ? kPixelsATurnFrame : kPixelsAFrame));
}

double rateUnder(const Layer& layer, double pace, double scale, double most) {
  if (layer.isHidden()) return 0;
  const double local = pace * std::abs(layer.speed());
  double rate = 0;
  for (const auto& animation : layer.runningAnimations()) {
    rate = std::max(rate, rateOf(*animation, layer, local, scale, most));
    if (rate >= most) return most;
  }
  if (const auto& mask = layer.mask()) rate = std::max(rate, rateUnder(*mask, local, scale, most));
  for (const auto& sub : layer.sublayers()) {
    if (rate >= most) break;
    rate = std::max(rate, rateUnder(*sub, local, scale, most));
  }
  return std::min(rate, most);
}

}  // namespace

double visibleFrameRate(const Layer& root, double scale, double most) { return rateUnder(root, 1, scale, most); }

}  // namespace vessora::quartz
