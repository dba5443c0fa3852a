/*
 * Builds a round button purely from layers and moves it with explicit animations. setUp nests
 * eight arcs and the keyhole in the back disc and fills the arc lists the animations walk, so it
 * must run before them; each layout then recomputes the paths from the bounds. The connecting,
 * connected and disconnected looks set isDisconnected_, change the arcs' speed, pulse arcs and
 * recolour the keyhole, queueing later steps through after(). A one-shot timer, re-armed after
 * each hint, plays the tap hint while disconnected.
 */
#include "ui/controls/indicators/vessora_loader.h"

#include <numbers>

#include "platform/appkit/screen.h"
#include "platform/dispatch/queue.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/bezier_path.h"
#include "platform/quartz/text_layer.h"
#include "platform/quartz/transaction.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

namespace {

using quartz::Color;
using quartz::Point;

constexpr double pi = std::numbers::pi;
constexpr const char* kConnectingKey = "connectingAnimation";
constexpr const char* kTapHereKey = "taphereanimation";
// A factor on layer time: the nine-second turn takes 9 / 1.8 = 5 seconds while connecting.
constexpr double kConnectingSpeed = 1.8;

// One leg of an animation group; `begin` counts from the start of the group, not from the present.
// Despite the name it also carries plain numbers, such as the opacity of the hint.
std::shared_ptr<quartz::BasicAnimation> colorStep(const char* keyPath, quartz::Value from, quartz::Value to,
                                                  double begin, double duration) {
  auto a = quartz::BasicAnimation::make(keyPath);
  a->fromValue = std::move(from);
  a->toValue = std::move(to);
  a->beginTime = begin;
  a->duration = duration;
  return a;
}

}  // namespace

VessoraLoader::VessoraLoader(appkit::Rect frame, bool showTapHere) : Control(frame), showTapHere_(showTapHere) {}

// Stops a pending hint timer instead of leaving it scheduled until its next firing.
VessoraLoader::~VessoraLoader() { cancelTapHereTimer(); }

void VessoraLoader::setUp() {
  Control::setUp();
  setWantsLayer(true);
  // Clicks are ignored until the owner enables the control.
  setEnabled(false);
  // The disc's radius is 0.6 of the height, so on a 100 by 100 view it reaches 10 points past each
  // edge. Masking would cut that off together with the shadow.
  layer()->setMasksToBounds(false);
  layer()->removeAllAnimations();
  for (const auto& sub : layer()->sublayers()) sub->removeAllAnimations();
  layer()->addSublayer(backgroundCircle_);
  // Sublayers are drawn in the order they are added, so the keyhole comes last to lie above the
  // arcs.
  for (const auto& sub : {rightLargeArc_, leftLargeArc_, upperLargeArc_, leftMiddleArc_, rightMiddleArc_, upperLowArc_,
                          leftLowArc_, bottomLowArc_, keyholeLayer_}) {
    backgroundCircle_->addSublayer(sub);
  }
  layoutLayers();
  arcLayers_ = {upperLargeArc_, rightLargeArc_, leftLargeArc_, rightMiddleArc_,
                leftMiddleArc_, leftLowArc_,   upperLowArc_,  bottomLowArc_};
  // The order inside a ring list is visible: repeatConnectingCycle delays each arc by its index.
  largeArcLayers_ = {upperLargeArc_, rightLargeArc_, leftLargeArc_};
  middleArcLayers_ = {leftMiddleArc_, rightMiddleArc_};
  lowArcLayers_ = {leftLowArc_, upperLowArc_, bottomLowArc_};
  if (showTapHere_) armTapHereTimer();
}

void VessoraLoader::setArcColor(Color color) {
  arcColor_ = color;
  updateLayer();
}

void VessoraLoader::setKeyholeColor(Color color) {
  keyholeColor_ = color;
  updateLayer();
}

void VessoraLoader::setArcWidth(double width) {
  arcWidth_ = width;
  updateLayer();
}

void VessoraLoader::setBackCircleColor(Color color) {
  backCircleColor_ = color;
  updateLayer();
}

void VessoraLoader::setHasShadow(bool shadow) {
  hasShadow_ = shadow;
  updateLayer();
}

void VessoraLoader::updateLayer() {
  Control::updateLayer();
  // Model changes of the control's sublayers are the new look at once; the
  // looks that move are explicit animations.
  quartz::WithoutImplicitAnimations quiet;
  backgroundCircle_->setFillColor(backCircleColor_);
  keyholeLayer_->setFillColor(keyholeColor_);
}

void VessoraLoader::layout() {
  Control::layout();
  layoutLayers();
}

// Radii are shares of the height, so a height of 100 gives rings at 48, 40 and 30 points. Angles
// are in degrees and are drawn clockwise from start to end.
void VessoraLoader::layoutLayers() {
  const double h = bounds().size.height;
  quartz::WithoutImplicitAnimations quiet;
  configureArc(*upperLargeArc_, 0.48 * h, 150, 35);
  configureArc(*leftLargeArc_, 0.48 * h, 225, 165);
  configureArc(*rightLargeArc_, 0.48 * h, 15, 240);
  configureArc(*leftMiddleArc_, 0.4 * h, 270, 75);
  configureArc(*rightMiddleArc_, 0.4 * h, 60, 285);
  configureArc(*upperLowArc_, 0.3 * h, 150, 330);
  configureArc(*leftLowArc_, 0.3 * h, 225, 180);
  configureArc(*bottomLowArc_, 0.3 * h, 315, 240);
  drawBackgroundCircle();
  drawKeyhole();
}

void VessoraLoader::configureArc(ConnectionLayer& arc, double radius, double start, double end) {
  const appkit::Rect b = bounds();
  quartz::BezierPath path;
  path.appendArc({b.midX(), b.midY()}, radius, start, end, true);
  arc.setPath(path.cgPath());
  arc.setFillColor(std::nullopt);
  // Each arc layer fills the whole bounds instead of hugging its stroke, so that a rotation about
  // the layer's centre turns the arc around the button's centre.
  arc.setFrame(b);
  arc.setLineCap(quartz::LineCap::round);
  // Records the resting colour, which animateDisconnected later uses as the start of its red
  // pulse.
  arc.newColor = arcColor_;
  arc.setStrokeColor(arc.newColor);
  arc.arcWidth = arcWidth_;
  arc.setLineWidth(arcWidth_);
}

void VessoraLoader::drawBackgroundCircle() {
  const appkit::Rect b = bounds();
  quartz::BezierPath path;
  path.appendArc({b.midX(), b.midY()}, 0.6 * b.size.height, 0, 360, false);
  backgroundCircle_->setPath(path.cgPath());
  backgroundCircle_->setShadowRadius(9.0);
  // The shadow is switched through its colour alone; radius, opacity and offset stay the same
  // either way.
  backgroundCircle_->setShadowColor(hasShadow_ ? Color::black() : Color::clear());
  backgroundCircle_->setShadowOpacity(0.6);
  backgroundCircle_->setShadowOffset({0, 0});
  backgroundCircle_->setLineWidth(2.0);
  backgroundCircle_->setStrokeColor(Color::clear());
  backgroundCircle_->setFrame(b);
}

// Draws a disc with a keyhole cut out of it. The first arc runs clockwise from 240 to 300 degrees,
// the long way round (300 degrees of sweep), which leaves a gap at the bottom for the slot; the
// second arc rounds off the slot's lower end.
void VessoraLoader::drawKeyhole() {
  const appkit::Rect b = bounds();
  const double w = b.size.width, h = b.size.height;
  quartz::BezierPath keyhole;
  keyhole.appendArc({0.5 * w, 0.54 * h}, 0.08 * h, 240, 300, true);
  keyhole.lineTo({0.54 * w, 0.42 * h});
  keyhole.appendArc({0.5 * w, 0.42 * h}, 0.04 * h, 0, 180, true);
  keyhole.close();
  quartz::BezierPath disc;
  disc.appendArc({b.midX(), b.midY()}, 0.23 * h, 0, 360, false);
  keyhole.append(disc);
  keyholeLayer_->setFrame(b);
  keyholeLayer_->setPath(keyhole.cgPath());
  keyholeLayer_->setFillColor(keyholeColor_);
  // With the even-odd rule a point inside both the disc and the keyhole outline is crossed twice
  // and stays unfilled, which makes the hole.
  keyholeLayer_->setFillRule(quartz::FillRule::evenOdd);
}

void VessoraLoader::startRotation(bool clockwise) {
  for (const auto& arc : {upperLargeArc_, leftLargeArc_, rightLargeArc_, leftLowArc_, bottomLowArc_, upperLowArc_}) {
    addRotation(*arc, clockwise);
  }
  // The middle ring turns against the other two.
  for (const auto& arc : middleArcLayers_) addRotation(*arc, !clockwise);
  wasAnimated_ = true;
}

// The fixed key makes a second call replace the running turn, which then restarts from zero,
// rather than add another one.
void VessoraLoader::addRotation(quartz::Layer& layer, bool clockwise) {
  auto rotation = quartz::BasicAnimation::make("transform.rotation.z");
  rotation->fromValue = 0.0;
  // Positive angles run counterclockwise, hence the minus sign for clockwise.
  rotation->toValue = clockwise ? -2 * pi : 2 * pi;
  rotation->duration = 9.0;
  rotation->repeatCount = quartz::Animation::infinity;
  layer.addAnimation(rotation, "layer");
}

// Changes the speed without a jump. A layer's local time is (parent time - beginTime) * speed +
// timeOffset; storing the present local time as the offset and the present moment as the begin
// makes the new formula start where the old one stood. The speed applies to the whole layer, so
// colour pulses on these arcs run faster or slower along with the rotation.
void VessoraLoader::setRotationSpeed(float speed) {
  for (const auto& arc : arcLayers_) {
    const double now = quartz::currentMediaTime();
    arc->setTimeOffset(arc->convertTime(now));
    arc->setBeginTime(quartz::currentMediaTime());
    arc->setSpeed(speed);
  }
}

// Goes from `from` to `to` and back, then rests for `hold`. A step of 1 and a hold of 4 make a
// cycle of 2 * 1 + 4 = 6 seconds.
void VessoraLoader::animateArcColor(ConnectionLayer& arc, Color from, Color to, double step, double hold,
                                    double repeatCount) {
  auto group = quartz::AnimationGroup::make();
  group->animations = {colorStep("strokeColor", from, to, 0, step), colorStep("strokeColor", to, from, step, step),
                       colorStep("strokeColor", from, from, 2 * step, hold)};
  group->duration = 2 * step + hold;
  group->repeatCount = repeatCount;
  arc.addAnimation(group, kConnectingKey);
  // The model colour is set to the starting one, so the arc rests there once the animation ends or
  // is removed.
  arc.newColor = from;
  quartz::WithoutImplicitAnimations quiet;
  arc.setStrokeColor(from);
}

void VessoraLoader::animateKeyholeColor(Color color, double duration) {
  auto fill = quartz::BasicAnimation::make("fillColor");
  // Read before setKeyholeColor below changes the model, otherwise the fade would start at its own
  // target.
  if (auto current = keyholeLayer_->fillColor()) fill->fromValue = *current;
  fill->toValue = color;
  fill->duration = duration;
  // Unlike an arc pulse this change is lasting: the stored colour is also what later layouts and
  // the hint start from.
  setKeyholeColor(color);
  keyholeLayer_->addAnimation(fill, "fillColor");
}

// Takes away colour pulses only; the rotation sits under another key and carries on.
void VessoraLoader::removeConnectingAnimations() {
  for (const auto* group : {&largeArcLayers_, &middleArcLayers_, &lowArcLayers_}) {
    for (const auto& arc : *group) arc->removeAnimation(kConnectingKey);
  }
}

// A single flash from the resting colour and back, 2 * step long, with no hold.
void VessoraLoader::pulse(const std::vector<std::shared_ptr<ConnectionLayer>>& arcs, Color to, double step) {
  for (const auto& arc : arcs) animateArcColor(*arc, arcColor_, to, step, 0, 1);
}

// A queued step cannot be withdrawn. The steps queued in this class therefore test `connecting` or
// isDisconnected_ when they run, and a new one should do the same.
void VessoraLoader::after(double seconds, std::function<void(VessoraLoader&)> step) {
  // A step due after the button is gone has nothing left to animate.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(seconds),
                                     [weak = std::weak_ptr(sharedAs<VessoraLoader>()), step = std::move(step)] {
                                       if (auto self = weak.lock()) step(*self);
                                     });
}

// Flashes red at once, orange at two seconds and yellow at four. The keyhole joins in from the
// orange step on.
void VessoraLoader::animateConnecting(std::function<void()> completion) {
  isDisconnected_ = false;
  // Ends a hint that is playing. Its timer is left alone and stops by itself in timerHandler,
  // which finds isDisconnected_ false.
  backgroundCircle_->removeAnimation(kTapHereKey);
  setRotationSpeed(kConnectingSpeed);
  // One arc from each ring. The list is copied into the delayed steps because it is local to this
  // call.
  const std::vector<std::shared_ptr<ConnectionLayer>> chosen{rightLargeArc_, leftMiddleArc_, bottomLowArc_};
  pulse(chosen, redColor, 1.0);
  after(2.0, [chosen](VessoraLoader& self) {
    if (!self.connecting) return;
    self.animateKeyholeColor(orangeColor, 1.0);
    self.pulse(chosen, orangeColor, 1.0);
  });
  after(4.0, [chosen, completion = std::move(completion)](VessoraLoader& self) {
    if (!self.connecting) return;
    self.animateKeyholeColor(yellowColor, 1.0);
    self.pulse(chosen, yellowColor, 1.0);
    // Two more seconds after the four already passed; an empty completion is skipped.
    if (completion) dispatch::Queue::main().asyncAfter(dispatch::seconds(2.0), completion);
  });
}

// Starts the arcs of each ring two seconds apart. At layer speed 1 the period is two seconds per
// arc, so the flash walks round the ring: three arcs need 2 * 1 + 4 = 6 seconds, two arcs need 2 *
// 1 + 2 = 4. An arc added to a ring needs a longer hold to match.
void VessoraLoader::repeatConnectingCycle() {
  removeConnectingAnimations();
  struct Ring {
    const std::vector<std::shared_ptr<ConnectionLayer>>* arcs;
    double hold;
  };
  for (const auto& ring : {Ring{&largeArcLayers_, 4.0}, Ring{&middleArcLayers_, 2.0}, Ring{&lowArcLayers_, 4.0}}) {
    for (size_t i = 0; i < ring.arcs->size(); ++i) {
      // Even the first arc, with a delay of zero, goes through the queue and starts only after
      // this call has returned.
      after(2.0 * static_cast<double>(i), [arc = (*ring.arcs)[i], hold = ring.hold](VessoraLoader& self) {
        if (self.connecting) animateArcColor(*arc, self.arcColor_, yellowColor, 1.0, hold, quartz::Animation::infinity);
      });
    }
  }
}

// Sends a green wave outwards: low ring at once, middle ring at 0.5 seconds, large ring at 1. Each
// flash lasts two seconds at speed 1, so the rings overlap.
void VessoraLoader::animateConnected() {
  isDisconnected_ = false;
  removeConnectingAnimations();
  setRotationSpeed(1.0);
  animateKeyholeColor(lightGreenColor, 1.0);
  pulse(lowArcLayers_, lightGreenColor, 1.0);
  after(0.5, [](VessoraLoader& self) {
    // A disconnection in the meantime has already coloured everything red, and this step must not
    // paint over it.
    if (self.isDisconnected_) return;
    self.animateKeyholeColor(mediumGreenColor, 1.0);
    self.pulse(self.middleArcLayers_, mediumGreenColor, 1.0);
  });
  after(1.0, [](VessoraLoader& self) {
    if (self.isDisconnected_) return;
    self.animateKeyholeColor(greenColor, 1.0);
    self.pulse(self.largeArcLayers_, greenColor, 1.0);
  });
}

void VessoraLoader::animateDisconnected() {
  isDisconnected_ = true;
  armTapHereTimer();
  setRotationSpeed(1.0);
  // Has to come before the red pulses below, which use the same key and would be removed with the
  // rest.
  removeConnectingAnimations();
  for (const auto* group : {&largeArcLayers_, &middleArcLayers_, &lowArcLayers_}) {
    for (const auto& arc : *group) animateArcColor(*arc, arc->newColor, redColor, 0.5, 0, 1);
  }
  animateKeyholeColor(redColor, 0.5);
}

// The timer is held weakly, so a failed lock simply means that none is pending.
void VessoraLoader::cancelTapHereTimer() {
  if (auto timer = taphereTimer_.lock()) timer->invalidate();
  taphereTimer_.reset();
}

void VessoraLoader::armTapHereTimer() {
  cancelTapHereTimer();
  // Stays true when the timer is cancelled, which lets viewDidMoveToWindow know that the countdown
  // should resume.
  hintWanted_ = true;
  // The timer holds the control weakly: a control that re-arms its own
  // timer would otherwise never be released.
  std::weak_ptr<VessoraLoader> weak = sharedAs<VessoraLoader>();
  taphereTimer_ = dispatch::Timer::scheduled(dispatch::seconds(tapHereInterval), false, [weak](dispatch::Timer&) {
    if (auto self = weak.lock()) self->timerHandler();
  });
}

void VessoraLoader::timerHandler() {
  // The first firing after a connection ends the series; animateDisconnected starts a new one.
  if (!isDisconnected_) return cancelTapHereTimer();
  playTapHereHint(1.0, 2);
  armTapHereTimer();
}

void VessoraLoader::viewDidMoveToWindow() {
  Control::viewDidMoveToWindow();
  // Off screen the hint waits; back in a window (the screen above it
  // popped, the popover opened again) it starts over while disconnected.
  if (!window()) {
    cancelTapHereTimer();
  } else if (hintWanted_ && isDisconnected_ && !taphereTimer()) {
    armTapHereTimer();
  }
}

// Runs the hint as one group on the back disc, so that disc, rim, keyhole and label fade in step.
// Each track contributes a leg up and a leg down; with a step of 1 and two repeats the hint lasts
// four seconds.
void VessoraLoader::playTapHereHint(double step, double repeatCount) {
  makeTapHereLayer();
  {
    quartz::WithoutImplicitAnimations quiet;
    backgroundCircle_->setLineWidth(2.0);
  }
  // The key paths below find sublayers by name, so the names must match them. The label layer is
  // new for each hint and has to be named again.
  backgroundCircle_->setName("backCircle");
  keyholeLayer_->setName("keyholeLayer");
  taphereLayer_->setName("taphereLayer");
  struct Track {
    const char* keyPath;
    quartz::Value low, high;
  };
  const Track tracks[] = {
      {"fillColor", loaderBack, tapHereBackColor},
      {"sublayers.keyholeLayer.fillColor", keyholeColor_, whiteColor},
      {"strokeColor", Color::clear(), Color::white()},
      {"sublayers.taphereLayer.opacity", 0.0, 1.0},
  };
  auto group = quartz::AnimationGroup::make();
  for (const auto& t : tracks) {
    group->animations.push_back(colorStep(t.keyPath, t.low, t.high, 0, step));
    group->animations.push_back(colorStep(t.keyPath, t.high, t.low, step, step));
  }
  group->duration = 2 * step;
  group->repeatCount = repeatCount;
  backgroundCircle_->addAnimation(group, kTapHereKey);
}

// Builds the label from the current bounds, so a resize shows at the next hint. A 100 by 100
// button gets a pill 50 wide and about 16.7 high, at x 25 and y 14.3.
void VessoraLoader::makeTapHereLayer() {
  const appkit::Rect b = bounds();
  const double x = 0.25 * b.size.width, y = b.size.height / 7, w = 0.5 * b.size.width, h = b.size.height / 6;
  auto pill = quartz::ShapeLayer::make();
  quartz::Path path;
  path.addRoundedRect({x, y, w, h}, 7.0, 7.0);
  pill->setPath(path);
  pill->setFillColor(Color::white());
  // Transparent in the model, so the pill is visible only while the hint's opacity track runs.
  pill->setOpacity(0);
  auto text = std::make_shared<quartz::TextLayer>();
  text->setFrame({1.3 * x, y, w, 0.8 * h});
  text->setString("Tap here");
  text->setFontSize(7.0);
  text->setContentsScale(appkit::Screen::main().backingScaleFactor());
  text->setForegroundColor(Color::black());
  pill->addSublayer(text);
  // Removes the previous pill so that they do not pile up. On the first hint the placeholder layer
  // was never added, and nothing is removed.
  if (taphereLayer_->superlayer() == backgroundCircle_) taphereLayer_->removeFromSuperlayer();
  taphereLayer_ = pill;
  backgroundCircle_->addSublayer(taphereLayer_);
}

void VessoraLoader::mouseDown(const appkit::Event&) {
  if (!isEnabled()) return;
  sendAction();
}

void VessoraLoader::updateTrackingAreas() {
  Control::updateTrackingAreas();
  replaceTrackingArea(*this, trackingArea_);
}

}  // namespace vessora
