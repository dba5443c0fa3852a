/*
 * Builds the animations that move one view out and another in, for the content area and for the
 * bar. Each factory returns a closure that keeps its container weakly and measures it when
 * invoked, so one transition can be kept and reused after a resize. Invoking it gives a leaving
 * and an arriving list, which applyTransition puts on the layers of the views it was given. The
 * animations hold their end value, so a view that is to be shown again must have them removed
 * first.
 */
#include "ui/navigation/stack_transition.h"

#include "platform/quartz/timing_function.h"

namespace vessora {

namespace {

using quartz::Transform3D;

constexpr double kSlide = 0.25;
// The bar's header leaves a little slower on the way back, so it is still
// visible while the arriving one fades in.
constexpr double kBarPopSlide = 0.35;
constexpr double kFade = 0.25;

std::shared_ptr<quartz::Animation> animation(const char* keyPath, quartz::Value from, quartz::Value to,
                                             double duration) {
  auto a = quartz::BasicAnimation::make(keyPath);
  a->fromValue = from;
  a->toValue = to;
  a->duration = duration;
  a->timingFunction = quartz::TimingFunction::named(quartz::TimingFunction::Name::easeOut);
  // Forward fill and staying on the layer work together: a view slid to -w/2 rests there after the
  // duration instead of jumping back into place before it is taken away.
  a->fillMode = quartz::FillMode::forwards;
  a->removedOnCompletion = false;
  return a;
}

std::shared_ptr<quartz::Animation> slide(Transform3D from, Transform3D to, double duration) {
  return animation("transform", from, to, duration);
}
std::shared_ptr<quartz::Animation> fade(double from, double to) { return animation("opacity", from, to, kFade); }

Transform3D shift(double x) { return Transform3D::translation(x, 0, 0); }

double widthOf(const std::weak_ptr<appkit::View>& container) {
  auto view = container.lock();
  return view ? view->bounds().size.width : 0;
}

}  // namespace

// In a container 300 wide the old view goes from 0 to -150 while the new one comes from 300 to 0,
// so the covered view moves at half the speed.
StackTransition contentPushTransition(std::weak_ptr<appkit::View> container) {
  return [container](const appkit::ViewPtr&, const appkit::ViewPtr&) {
    const double w = widthOf(container);
    return std::pair{AnimationList{slide(Transform3D::identity(), shift(-w / 2), kSlide)},
                     AnimationList{slide(shift(w), Transform3D::identity(), kSlide)}};
  };
}

// The push run backwards: at 300 wide the top goes from 0 to 300 and the view below returns from
// -150, where a push had left it.
StackTransition contentPopTransition(std::weak_ptr<appkit::View> container) {
  return [container](const appkit::ViewPtr&, const appkit::ViewPtr&) {
    const double w = widthOf(container);
    return std::pair{AnimationList{slide(Transform3D::identity(), shift(w), kSlide)},
                     AnimationList{slide(shift(-w / 2), Transform3D::identity(), kSlide)}};
  };
}

StackTransition barPushTransition(std::weak_ptr<appkit::View> container) {
  return [container](const appkit::ViewPtr&, const appkit::ViewPtr&) {
    const double w = widthOf(container);
    return std::pair{AnimationList{slide(Transform3D::identity(), shift(-w / 2), kSlide), fade(1, 0)},
                     AnimationList{slide(shift(w / 2), Transform3D::identity(), kSlide), fade(0, 1)}};
  };
}

// At 300 wide the header leaves to 150 in 0.35 s while the other arrives from -150 in 0.25 s; both
// fades take 0.25 s.
StackTransition barPopTransition(std::weak_ptr<appkit::View> container) {
  return [container](const appkit::ViewPtr&, const appkit::ViewPtr&) {
    const double w = widthOf(container);
    return std::pair{AnimationList{slide(Transform3D::identity(), shift(w / 2), kBarPopSlide), fade(1, 0)},
                     AnimationList{slide(shift(-w / 2), Transform3D::identity(), kSlide), fade(0, 1)}};
  };
}

// Either view may be null; its list is then built and dropped.
void applyTransition(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving, const StackTransition& transition) {
  const auto [out, in] = transition(leaving, arriving);
  if (leaving) {
    leaving->setWantsLayer(true);
    for (const auto& a : out) leaving->layer()->addAnimation(a);
  }
  if (arriving) {
    arriving->setWantsLayer(true);
    for (const auto& a : in) arriving->layer()->addAnimation(a);
  }
}

}  // namespace vessora
