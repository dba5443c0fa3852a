#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/timing_function.h"
#include "platform/quartz/value.h"

namespace vessora::quartz {

class Animation;
class Layer;

// What an animation shows outside its active time.
enum class FillMode { removed, forwards, backwards, both };

// Told once when an animation attached to a layer stops: `finished` is true
// when it ran to its end, false when it was removed or replaced first.
// Notices arrive on the main queue.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStop(const std::shared_ptr<const Animation>& animation, bool finished) = 0;
};

// Base of every animation: timing and the stop delegate. A layer attaches a
// copy of the animation it is given, so changing the original afterwards has
// no effect on what runs.
class Animation {
 public:
  static constexpr double infinity = std::numeric_limits<double>::infinity();

  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  // Start in the parent's time; 0 when added means "now".
  double beginTime = 0;
  // Seconds for one pass; 0 when added means the transaction's duration (or,
  // inside a group, the group's).
  double duration = 0;
  double speed = 1;
  double timeOffset = 0;
  // Passes to run; 0 means one, `infinity` never ends.
  double repeatCount = 0;
  // When positive, the active time instead of the passes.
  double repeatDuration = 0;
  bool autoreverses = false;
  FillMode fillMode = FillMode::removed;
  // None is linear pacing.
  std::shared_ptr<const TimingFunction> timingFunction;
  bool removedOnCompletion = true;
  std::weak_ptr<AnimationDelegate> delegate;

  // Time from the begin time to the end of the last pass, in the
  // animation's own time; infinity for endless repetition.
  double activeDuration() const;
  // Paced progress (0...1 of one pass, after autoreverse and the timing
  // function) at `parentTime`; none while the animation shows nothing.
  std::optional<double> progressAt(double parentTime) const;
  // When the last pass ends, in the parent's time; none when it never does.
  std::optional<double> endTime() const;

  // Writes the animated values at `parentTime` into `target`, a
  // presentation copy of the layer the animation is attached to.
  virtual void apply(double parentTime, Layer& target) const = 0;
  // Gives unset durations their defaults before the animation is attached.
  virtual void resolveDurations(double defaultDuration);

 protected:
  Animation() = default;
  Animation(const Animation&) = default;
};

// How an animated number reaches the key path's property.
enum class ValueFunction { none, rotateZ };

class PropertyAnimation : public Animation {
 public:
  std::string keyPath;
  ValueFunction valueFunction = ValueFunction::none;

  void apply(double parentTime, Layer& target) const override;

 protected:
  explicit PropertyAnimation(std::string path) : keyPath(std::move(path)) {}
  PropertyAnimation(const PropertyAnimation&) = default;
  // The value at paced progress `progress`; `current` is the property's
  // value before this animation (for an absent end value).
  virtual std::optional<Value> valueAt(double progress, const Value& current) const = 0;
};

class BasicAnimation : public PropertyAnimation {
 public:
  explicit BasicAnimation(std::string keyPath) : PropertyAnimation(std::move(keyPath)) {}
  static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
  }
  std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

  // Absent ends stand for the property's own (model) value.
  std::optional<Value> fromValue;
  std::optional<Value> toValue;

 protected:
  std::optional<Value> valueAt(double progress, const Value& current) const override;
};

class KeyframeAnimation : public PropertyAnimation {
 public:
  explicit KeyframeAnimation(std::string keyPath) : PropertyAnimation(std::move(keyPath)) {}
  static std::shared_ptr<KeyframeAnimation> make(std::string keyPath) {
    return std::make_shared<KeyframeAnimation>(std::move(keyPath));
  }
  std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }

  std::vector<Value> values;
  // Fractions of a pass at which each value is reached, rising, repeated
  // times making a jump. Used only when there is one per value; otherwise the
  // values are spread evenly over the pass.
  std::vector<double> keyTimes;

 protected:
  std::optional<Value> valueAt(double progress, const Value& current) const override;
};

// Animations run together on one timeline: each child's times are measured
// from the group's start, and the group's timing (repeats, fill) governs
// them all. Children's delegates are not told anything.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> make() { return std::make_shared<AnimationGroup>(); }
  std::shared_ptr<Animation> clone() const override;

  std::vector<std::shared_ptr<Animation>> animations;

  void apply(double parentTime, Layer& target) const override;
  void resolveDurations(double defaultDuration) override;
};

}  // namespace vessora::quartz
