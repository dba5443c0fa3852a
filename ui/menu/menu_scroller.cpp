/*
 * Drives the scroller's opacity from scroll and pointer events and draws its knob and track.
 * Opacity changes go through setAlpha, which compares with the last target, not with the opacity
 * on screen. A delayed dimming may be pending under one name: a scroll replaces it, the pointer
 * entering cancels it, and the pointer leaving dims at once without waiting for it.
 */
#include "ui/menu/menu_scroller.h"

#include "platform/appkit/animation_context.h"
#include "platform/dispatch/delayed_perform.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {

namespace {
constexpr const char* kFadeOut = "fadeOut";
constexpr appkit::TrackingOptions kTracking =
    appkit::tracking::mouseEnteredAndExited | appkit::tracking::mouseMoved | appkit::tracking::activeInActiveApp;
}  // namespace

void MenuScroller::setUp() {
  Scroller::setUp();
  installTrackingArea();
}

void MenuScroller::installTrackingArea() {
  trackingArea_ = appkit::make<appkit::TrackingArea>(bounds(), kTracking, sharedAs<appkit::Responder>());
  addTrackingArea(trackingArea_);
}

void MenuScroller::setAlpha(double alpha, bool animated, double duration) {
  // alpha_ starts at 0, so the first brightening gets through, while a late dimming that finds the
  // target already at 0.3 ends here.
  if (alpha_ == alpha) return;
  alpha_ = alpha;
  if (!animated) return setAlphaValue(alpha);
  appkit::AnimationContext::runAnimationGroup([&](appkit::AnimationContext& context) {
    context.setDuration(duration);
    animator().setAlphaValue(alpha);
  });
}

void MenuScroller::fadeOut() { setAlpha(restingAlpha, true, dimmingDuration); }

void MenuScroller::scheduleFadeOut() {
  dispatch::performAfterDelay(shared_from_this(), kFadeOut, dispatch::seconds(dimmingDelay),
                              [weak = std::weak_ptr(sharedAs<MenuScroller>())] {
                                // The callback captures the scroller weakly and does nothing once
                                // it is gone.
                                if (auto self = weak.lock()) self->fadeOut();
                              });
}

void MenuScroller::cancelFadeOut() { dispatch::cancelPreviousPerformRequests(this, kFadeOut); }

void MenuScroller::setDoubleValue(double value) {
  Scroller::setDoubleValue(value);
  setAlpha(fullAlpha, true, brighteningDuration);
  // Cancelling before scheduling makes the last scroll count: scrolls at 0 and 0.5 seconds dim at
  // 1.5, not at 1.
  cancelFadeOut();
  scheduleFadeOut();
}

void MenuScroller::mouseEntered(const appkit::Event& event) {
  Scroller::mouseEntered(event);
  setAlpha(fullAlpha, true, brighteningDuration);
  cancelFadeOut();
}

void MenuScroller::mouseMoved(const appkit::Event& event) {
  Scroller::mouseMoved(event);
  setAlpha(fullAlpha, false, 0);
}

void MenuScroller::mouseExited(const appkit::Event& event) {
  Scroller::mouseExited(event);
  fadeOut();
}

void MenuScroller::updateTrackingAreas() {
  // The old area goes first, so one remains, and the new one takes the current bounds.
  if (trackingArea_) removeTrackingArea(trackingArea_);
  installTrackingArea();
}

void MenuScroller::draw(quartz::GraphicsContext& context, appkit::Rect) {
  const appkit::Rect knob = rectForPart(Part::knob);
  // Narrows the knob across its direction of travel: 10 points off the width when vertical, 6 off
  // the height when horizontal.
  const appkit::Rect inset =
      type == MenuScrollerType::vertical ? knob.insetBy(5, 0) : knob.insetBy(0, 3);
  quartz::Path knobPath;
  knobPath.addRoundedRect(inset, 3, 3);
  context.setFillColor(quartz::Color::white());
  context.fill(knobPath);
  // The translucent track is drawn over the knob.
  quartz::Path track;
  track.addRoundedRect(rectForPart(Part::knobSlot).insetBy(3, 0), 5, 5);
  context.setFillColor(quartz::Color::white().withAlpha(0.15));
  context.fill(track);
}

}  // namespace vessora
