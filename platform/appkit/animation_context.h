#pragma once

#include <functional>
#include <memory>

namespace vessora::quartz {
class TimingFunction;
}

namespace vessora::appkit {

// Groups property changes made through animators (`View::animator`,
// `Window::animator`) into one timed animation. Changes made through an
// animator inside a group animate the backing layer over the group's
// duration; the model value is the new one at once. The completion runs on
// the main queue when every animation of the group has ended (at once when
// none was started). Main thread only.
class AnimationContext {
 public:
  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completion = {});

  // The innermost open group, or null outside one.
  static AnimationContext* current();
  // True while an animator applies a change inside an open group.
  static bool isAnimating();

  double duration() const { return duration_; }
  void setDuration(double seconds);
  std::shared_ptr<const quartz::TimingFunction> timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::shared_ptr<const quartz::TimingFunction> function);

  // Runs `change` as an animated change when a group is open.
  static void animate(const std::function<void()>& change);

 private:
  AnimationContext() = default;
  double duration_ = 0.25;
  std::shared_ptr<const quartz::TimingFunction> timingFunction_;
};

}  // namespace vessora::appkit
