/*
 * Builds a ring and tick as one path on a shape layer and reveals it by taking the layer's stroke
 * end from 0 to 1. Setup styles the layer and leaves it hidden, each layout rebuilds the path for
 * the current bounds, and a timed reveal reports its end through the animation delegate call.
 */
#include "ui/menu/checkmark_view.h"

#include <numbers>

#include "platform/quartz/timing_function.h"
#include "platform/quartz/transaction.h"
#include "ui/menu/configuration.h"

namespace vessora {

using quartz::Point;

CheckmarkView::CheckmarkView(std::shared_ptr<const Configuration> configuration)
    : View(appkit::Rect{}), configuration_(std::move(configuration)) {}

void CheckmarkView::setUp() {
  View::setUp();
  setWantsLayer(true);
  checkmarkLayer_->setFillColor(quartz::Color::clear());
  checkmarkLayer_->setLineWidth(configuration_->checkmarkLineWidth());
  checkmarkLayer_->setPath(checkmarkPath(bounds().size));
  checkmarkLayer_->setStrokeEnd(0);
  checkmarkLayer_->setStrokeColor(configuration_->checkmarkColor());
  checkmarkLayer_->setLineCap(quartz::LineCap::round);
  checkmarkLayer_->setLineJoin(quartz::LineJoin::round);
  layer()->addSublayer(checkmarkLayer_);
}

quartz::Path CheckmarkView::checkmarkPath(appkit::Size size) {
  // The tick is laid out on a width of 100: at a width of 40, s is 0.4 and the tick starts 9.2
  // left of the centre.
  const double s = size.width / 100;
  const double cx = size.width * 0.5;
  const double cy = size.height * 0.5;
  quartz::Path path;
  // From π round to 5π: two full turns, so the stroke reveal draws the ring
  // before it reaches the tick.
  path.addArc({cx, cy}, cx, std::numbers::pi, 5 * std::numbers::pi, true);
  // A move, not a line, so no stroke joins the ring to the tick.
  path.moveTo(Point{cx - 23 * s, cy - s});
  path.lineTo(Point{cx - 6 * s, cy + 15.9 * s});
  path.lineTo(Point{cx + 22.8 * s, cy - 13.4 * s});
  return path;
}

void CheckmarkView::layout() {
  View::layout();
  checkmarkLayer_->setPath(checkmarkPath(bounds().size));
}

void CheckmarkView::animateCheckmark(double duration, std::function<void()> completion) {
  if (duration == 0) {
    {
      // Keeps the layer from animating the jump to 1 by itself.
      quartz::WithoutImplicitAnimations quiet;
      checkmarkLayer_->setStrokeEnd(1);
    }
    if (completion) completion();
    return;
  }
  // There is one slot: a second call overwrites the callback of a reveal still running.
  animationCompletion_ = std::move(completion);
  auto animation = quartz::BasicAnimation::make("strokeEnd");
  animation->delegate = sharedAs<CheckmarkView>();
  animation->fromValue = 0.0;
  animation->toValue = 1.0;
  animation->timingFunction = quartz::TimingFunction::easeInEaseOut();
  animation->duration = duration;
  animation->removedOnCompletion = false;
  // The layer's own value is final from the start; the animation only changes what is shown
  // meanwhile.
  checkmarkLayer_->setStrokeEnd(1);
  checkmarkLayer_->addAnimation(animation, "animateCheckmark");
}

void CheckmarkView::animationDidStop(const std::shared_ptr<const quartz::Animation>&, bool) {
  if (animationCompletion_) animationCompletion_();
}

}  // namespace vessora
