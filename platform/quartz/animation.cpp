/*
 * Turns a moment in the parent's time into property values on a presentation layer. `progressAt`
 * maps the time through speed, offset, repeats, reversal and fill to a paced progress; property
 * animations turn that into a value and write it by key path. A group converts its own progress
 * back to seconds and passes them to its children as their parent time. Durations should be
 * resolved first, since an animation of zero duration has no running phase.
 */
#include "platform/quartz/animation.h"

#include <cmath>

#include "platform/quartz/layer.h"

namespace vessora::quartz {
namespace {

bool fillsForwards(FillMode m) { return m == FillMode::forwards || m == FillMode::both; }
bool fillsBackwards(FillMode m) { return m == FillMode::backwards || m == FillMode::both; }

}  // namespace

double Animation::activeDuration() const {
  if (repeatDuration > 0) return repeatDuration;
  const double passes = repeatCount > 0 ? repeatCount : 1;
  // Tested before multiplying, because infinity times a zero duration would not be a number.
  if (std::isinf(passes)) return infinity;
  return duration * passes * (autoreverses ? 2 : 1);
}

std::optional<double> Animation::endTime() const {
  const double active = activeDuration();
  if (std::isinf(active) || speed <= 0) return std::nullopt;
  // Solves the local time formula of `progressAt` for the parent time. With begin time 1, active
  // time 4, offset 1 and speed 2, the end is 1 + 3 / 2 = 2.5.
  return beginTime + (active - timeOffset) / speed;
}

std::optional<double> Animation::progressAt(double parentTime) const {
  const double local = (parentTime - beginTime) * speed + timeOffset;
  const double active = activeDuration();
  if (duration <= 0) return local >= 0 && fillsForwards(fillMode) ? std::optional(1.0) : std::nullopt;
  const double cycle = duration * (autoreverses ? 2 : 1);
  double position;
  if (local < 0) {
    if (!fillsBackwards(fillMode)) return std::nullopt;
    position = 0;
  } else if (local >= active) {
    if (!fillsForwards(fillMode)) return std::nullopt;
    // Where the last pass stopped: the end of a whole cycle, or part way
    // through one for a fractional repeat count.
    const double cycles = active / cycle;
    const double fraction = cycles - std::floor(cycles);
    // With duration 2 and 2.5 passes, `cycles` is 2.5 and the position 1. A whole number of cycles
    // gives the full cycle, not 0, so a filled animation holds its end.
    position = fraction == 0 ? cycle : fraction * cycle;
  } else {
    position = std::fmod(local, cycle);
  }
  // Folds the way back: with duration 1, position 1.25 of a 2 second cycle becomes 0.75.
  if (autoreverses && position > duration) position = cycle - position;
  const double fraction = position / duration;
  return timingFunction ? timingFunction->evaluate(fraction) : fraction;
}

void Animation::resolveDurations(double defaultDuration) {
  if (duration <= 0) duration = defaultDuration;
}

void PropertyAnimation::apply(double parentTime, Layer& target) const {
  const std::optional<double> progress = progressAt(parentTime);
  if (!progress) return;
  // The current value is read from `target`, so an absent end picks up what an animation applied
  // earlier has written there.
  std::optional<Value> value = valueAt(*progress, valueForKeyPath(target, keyPath));
  if (!value) return;
  if (valueFunction == ValueFunction::rotateZ) {
    if (const double* angle = std::get_if<double>(&*value)) value = Transform3D::rotationZ(*angle);
  }
  setValueForKeyPath(target, keyPath, *value);
}

std::optional<Value> BasicAnimation::valueAt(double progress, const Value& current) const {
  return interpolate(fromValue.value_or(current), toValue.value_or(current), progress);
}

std::optional<Value> KeyframeAnimation::valueAt(double progress, const Value&) const {
  if (values.empty()) return std::nullopt;
  const size_t n = values.size();
  if (n == 1) return values.front();
  auto timeOf = [&](size_t i) {
    // The single-value return above keeps `n - 1` from being zero here.
    return keyTimes.size() == n ? keyTimes[i] : static_cast<double>(i) / static_cast<double>(n - 1);
  };
  if (progress <= timeOf(0)) return values.front();
  if (progress >= timeOf(n - 1)) return values.back();
  // The last segment that has started; a segment of zero length is a jump.
  size_t i = 0;
  while (i + 2 < n && timeOf(i + 1) <= progress) ++i;
  const double span = timeOf(i + 1) - timeOf(i);
  const double fraction = span > 0 ? (progress - timeOf(i)) / span : 1;
  return interpolate(values[i], values[i + 1], fraction);
}

std::shared_ptr<Animation> AnimationGroup::clone() const {
  auto copy = std::make_shared<AnimationGroup>(*this);
  // The copy constructor copies only the pointers; without this, copy and original would share
  // their children.
  for (auto& child : copy->animations) child = child->clone();
  return copy;
}

void AnimationGroup::apply(double parentTime, Layer& target) const {
  const std::optional<double> progress = progressAt(parentTime);
  if (!progress) return;
  // The group's timing function has already shaped this progress, so it bends the children's time
  // as well.
  for (const auto& child : animations) child->apply(*progress * duration, target);
}

void AnimationGroup::resolveDurations(double defaultDuration) {
  // The group's own duration comes first, because children without one take it over.
  Animation::resolveDurations(defaultDuration);
  for (const auto& child : animations) child->resolveDurations(duration);
}

}  // namespace vessora::quartz
