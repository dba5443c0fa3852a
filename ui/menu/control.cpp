/*
 * Fades a highlight by animating a shape layer, reports hovering to the owner, and sends the
 * action some time after a click. Layout gives the layer its shape and installs the tracking area,
 * so both follow the view's size.
 */
#include "ui/menu/control.h"

#include "platform/dispatch/queue.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/timing_function.h"
#include "ui/controls/views/view_extensions.h"
#include "ui/menu/configuration.h"

namespace vessora {

// Colour and duration are copied, so the control does not need the configuration afterwards.
Control::Control(const Configuration& configuration)
    : appkit::Control(appkit::Rect{}),
      hoverColor_(configuration.hoverColor()),
      hoverAnimationDuration_(configuration.hoverAnimationDuration()) {}

void Control::setUp() {
  appkit::Control::setUp();
  setWantsLayer(true);
  hoverLayer_->setFillColor(quartz::Color::clear());
  layer()->addSublayer(hoverLayer_);
}

void Control::layout() {
  appkit::Control::layout();
  quartz::Path path;
  path.addRect(bounds());
  hoverLayer_->setPath(path);
  replaceTrackingArea(*this, trackingArea_, appkit::tracking::activeInActiveApp);
}

void Control::mouseEntered(const appkit::Event&) {
  if (!isEnabled()) return;
  animateHover(quartz::Color::clear(), hoverColor_);
  if (hover) hover(true);
}

void Control::mouseExited(const appkit::Event&) {
  if (!isEnabled()) return;
  animateHover(hoverColor_, quartz::Color::clear());
  if (hover) hover(false);
}

void Control::animateHover(quartz::Color from, quartz::Color to) {
  auto animation = quartz::BasicAnimation::make("fillColor");
  animation->duration = hoverAnimationDuration_;
  animation->fromValue = from;
  animation->toValue = to;
  // Together with removedOnCompletion below, keeps the last colour on screen after the fade. The
  // layer's own fill stays clear, so the highlight would otherwise vanish at the end.
  animation->fillMode = quartz::FillMode::both;
  animation->timingFunction = quartz::TimingFunction::easeInEaseOut();
  animation->removedOnCompletion = false;
  // The fixed key makes a new fade replace the one before it.
  hoverLayer_->addAnimation(animation, "fillColor");
}

// The queued call owns the control, which therefore lives until the action is sent.
void Control::mouseUp(const appkit::Event&) {
  if (!isEnabled() || !hasAction()) return;
  hoverLayer_->setFillColor(quartz::Color::clear());
  if (hover) hover(false);
  // The action is read when it goes out, so an owner that changes it in the
  // meantime gets the click.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(actionDelay),
                                     [self = sharedAs<Control>()] { self->sendAction(); });
}

void Control::draw(quartz::GraphicsContext& context, appkit::Rect) {
  context.setFillColor(quartz::Color::clear());
  context.fillRect(bounds());
}

}  // namespace vessora
