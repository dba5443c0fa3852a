/*
 * Exercises the loader through its layers and animations, looking at model values and attached
 * animation objects rather than at pixels. Time comes from the fixture's clock: advance() moves it
 * and runs what has fallen due, which makes the delayed steps and the hint timer exact. Most tests
 * use loader_, made without the hint; those about the hint or lifetime make their own. The
 * animation keys are repeated here as literals and must match those in the implementation.
 */
#include "ui/controls/indicators/vessora_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "platform/appkit/test_support.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/bezier_path.h"

namespace vessora {
namespace {

using quartz::Color;
constexpr double pi = std::numbers::pi;
// The default of both arcs and keyhole, so it also stands for a keyhole that nothing has
// recoloured.
const Color kArc = Color::rgb255(80, 90, 190);

class VessoraLoaderTest : public appkit::test::AppKitTest {
 protected:
  // Created with an empty frame and sized afterwards, so the geometry has to come from layout and
  // not from construction. The 100-point height makes radii read as percentages.
  std::shared_ptr<VessoraLoader> made(bool hint) {
    auto loader = appkit::make<VessoraLoader>(appkit::Rect{}, hint);
    loader->setFrame({0, 0, 100, 100});
    loader->layoutSubtreeIfNeeded();
    return loader;
  }
  // Moving the clock alone is not enough; the tasks that have become due are then run. Advancing
  // by zero still runs those queued without a delay.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  // The colour a pulse on `arc` flashes to, or none without a pulse.
  static std::optional<Color> pulseColour(const ConnectionLayer& arc) {
    auto group = std::dynamic_pointer_cast<const quartz::AnimationGroup>(arc.animation("connectingAnimation"));
    if (!group) return std::nullopt;
    // The first leg of a pulse goes from rest to the flash, so its target is the flash colour.
    auto first = std::static_pointer_cast<const quartz::BasicAnimation>(group->animations.front());
    return std::get<Color>(*first->toValue);
  }
  static size_t pills(const VessoraLoader& loader) {
    size_t count = 0;
    // Counts by the name given when a hint plays; the unnamed placeholder layer is not counted.
    for (const auto& l : loader.backgroundCircle()->sublayers()) count += l->name() == "taphereLayer";
    return count;
  }

  std::shared_ptr<VessoraLoader> loader_ = made(false);
};

TEST_F(VessoraLoaderTest, ArcsDiscAndKeyholeFollowTheBounds) {
  struct Arc {
    const char* name;
    std::shared_ptr<ConnectionLayer> layer;
    double radius, start, end;
  };
  const auto& arcs = loader_->arcLayers();
  // Follows the order of arcLayers(). The radii are 0.48, 0.4 and 0.3 of the height of 100.
  const Arc table[] = {
      {"upper large", arcs[0], 48, 150, 35}, {"right large", arcs[1], 48, 15, 240},
      {"left large", arcs[2], 48, 225, 165}, {"right middle", arcs[3], 40, 60, 285},
      {"left middle", arcs[4], 40, 270, 75}, {"left low", arcs[5], 30, 225, 180},
      {"upper low", arcs[6], 30, 150, 330},  {"bottom low", arcs[7], 30, 315, 240},
  };
  for (const auto& a : table) {
    SCOPED_TRACE(a.name);
    quartz::BezierPath expected;
    expected.appendArc({50, 50}, a.radius, a.start, a.end, true);
    EXPECT_EQ(a.layer->path(), expected.cgPath());
    EXPECT_EQ(a.layer->frame(), loader_->bounds());
    EXPECT_EQ(a.layer->strokeColor(), kArc);
    EXPECT_EQ(a.layer->newColor, kArc);
    EXPECT_EQ(a.layer->lineWidth(), 5.0);
    EXPECT_EQ(a.layer->fillColor(), std::nullopt);
    EXPECT_EQ(a.layer->lineCap(), quartz::LineCap::round);
    EXPECT_EQ(a.layer->superlayer(), loader_->backgroundCircle());
  }
  EXPECT_EQ(loader_->backgroundCircle()->sublayers().back(), loader_->keyholeLayer());
  quartz::BezierPath disc;
  disc.appendArc({50, 50}, 60, 0, 360, false);
  EXPECT_EQ(loader_->backgroundCircle()->path(), disc.cgPath());
  EXPECT_EQ(loader_->keyholeLayer()->fillRule(), quartz::FillRule::evenOdd);
  // One subpath for the disc and one for the keyhole cut out of it.
  EXPECT_EQ(loader_->keyholeLayer()->path().subpathCount(), 2);
  EXPECT_FALSE(loader_->isEnabled());

  loader_->setArcWidth(3.0);
  loader_->setHasShadow(true);
  loader_->setKeyholeColor(VessoraLoader::redColor);
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::redColor) << "fills change at once";
  EXPECT_EQ(arcs[0]->lineWidth(), 5.0) << "arcs wait for the next layout";
  // Called directly, since the setters above changed the arcs' stored style but not their layers.
  loader_->layout();
  EXPECT_EQ(arcs[0]->lineWidth(), 3.0);
  EXPECT_EQ(loader_->backgroundCircle()->shadowColor(), Color::black());
}

TEST_F(VessoraLoaderTest, RotationTurnsTheMiddleRingTheOtherWayAndRestartsFromZero) {
  loader_->startRotation(false);
  // The second call must replace the first turn, not add to it, and leave the same values behind.
  loader_->startRotation(false);
  EXPECT_TRUE(loader_->wasAnimated());
  for (const auto& arc : loader_->arcLayers()) {
    auto spin = std::dynamic_pointer_cast<const quartz::BasicAnimation>(arc->animation("layer"));
    ASSERT_TRUE(spin);
    const bool middle = std::ranges::find(loader_->middleArcLayers(), arc) != loader_->middleArcLayers().end();
    EXPECT_EQ(spin->keyPath, "transform.rotation.z");
    EXPECT_EQ(spin->fromValue, quartz::Value(0.0));
    // Not clockwise means a positive full turn for the outer and inner rings, so the middle one is
    // negative.
    EXPECT_EQ(spin->toValue, quartz::Value(middle ? -2 * pi : 2 * pi));
    EXPECT_EQ(spin->duration, 9.0);
    EXPECT_EQ(spin->repeatCount, quartz::Animation::infinity);
  }
}

TEST_F(VessoraLoaderTest, ConnectingStepsRunWhileTheAttemptLasts) {
  struct Case {
    double stopAt;  // when `connecting` is cleared; past 6 never
    Color keyhole;
    bool called;
  };
  // Stopping at 1 comes before the orange step at 2, so the keyhole keeps its colour. Stopping at
  // 3 lets orange through but not yellow at 4. With 10 the attempt outlasts the test and the
  // completion runs at 6.
  for (auto [stopAt, keyhole, called] : {Case{1, kArc, false}, Case{3, VessoraLoader::orangeColor, false},
                                         Case{10, VessoraLoader::yellowColor, true}}) {
    SCOPED_TRACE(stopAt);
    auto loader = made(false);
    const auto& arcs = loader->arcLayers();
    bool completed = false;
    loader->connecting = true;
    loader->animateConnecting([&] { completed = true; });
    EXPECT_FALSE(loader->isDisconnected());
    for (const auto& arc : arcs) EXPECT_FLOAT_EQ(arc->speed(), 1.8f);
    EXPECT_EQ(pulseColour(*arcs[1]), VessoraLoader::redColor) << "right large";
    EXPECT_EQ(pulseColour(*arcs[4]), VessoraLoader::redColor) << "left middle";
    EXPECT_EQ(pulseColour(*arcs[7]), VessoraLoader::redColor) << "bottom low";
    EXPECT_EQ(pulseColour(*arcs[0]), std::nullopt);

    double now = 0;
    for (double t : {stopAt, 6.5}) {
      // Skips a stop time beyond the end, so for 10 the flag is never cleared.
      if (t > 6.5) continue;
      advance(t - now);
      now = t;
      if (t == stopAt) loader->connecting = false;
    }
    // Covers whatever is left up to 6.5 seconds; it is zero when the loop has already reached the
    // end.
    advance(6.5 - now);
    EXPECT_EQ(loader->keyholeLayer()->fillColor(), keyhole);
    EXPECT_EQ(completed, called);
    for (const auto& arc : arcs) {
      EXPECT_EQ(arc->strokeColor(), kArc) << "every pulse returns to the resting colour";
      EXPECT_EQ(arc->newColor, kArc);
    }
  }
}

TEST_F(VessoraLoaderTest, ConnectingCycleChasesRingByRingUntilConnected) {
  loader_->connecting = true;
  loader_->repeatConnectingCycle();
  // The first arc of each ring is queued with no delay and still needs the queue to run once.
  advance(0);
  const auto& large = loader_->largeArcLayers();
  EXPECT_EQ(pulseColour(*large[0]), VessoraLoader::yellowColor);
  EXPECT_EQ(pulseColour(*large[1]), std::nullopt) << "the next arc of a ring follows 2 s later";
  // The third arc of a ring starts at 2 * 2 = 4 seconds, so by now each arc has its pulse.
  advance(4);
  for (const auto& arc : loader_->arcLayers()) EXPECT_EQ(pulseColour(*arc), VessoraLoader::yellowColor);
  auto group = std::dynamic_pointer_cast<const quartz::AnimationGroup>(large[0]->animation("connectingAnimation"));
  // Two steps of one second plus the hold: 2 + 4 here, and 2 + 2 for the middle ring below.
  EXPECT_EQ(group->duration, 6.0);
  EXPECT_EQ(group->repeatCount, quartz::Animation::infinity);
  auto middle = std::dynamic_pointer_cast<const quartz::AnimationGroup>(
      loader_->middleArcLayers()[0]->animation("connectingAnimation"));
  EXPECT_EQ(middle->duration, 4.0);

  loader_->connecting = false;
  loader_->animateConnected();
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::lightGreenColor);
  // The large ring's own green flash is not due until one second in, so nothing may be left on it
  // here.
  EXPECT_EQ(pulseColour(*large[0]), std::nullopt) << "the chase is removed first";
  for (const auto& arc : loader_->lowArcLayers()) EXPECT_EQ(pulseColour(*arc), VessoraLoader::lightGreenColor);
  advance(0.5);
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::mediumGreenColor);
  advance(0.5);
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::greenColor);
  for (const auto& arc : large) EXPECT_EQ(pulseColour(*arc), VessoraLoader::greenColor);
}

TEST_F(VessoraLoaderTest, DisconnectingCancelsTheRemainingGreenSteps) {
  loader_->animateConnected();
  // Falls between the green steps at 0.5 and 1.0, so exactly one of them is still pending.
  advance(0.6);
  loader_->animateDisconnected();
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::redColor);
  for (const auto& arc : loader_->arcLayers()) EXPECT_EQ(pulseColour(*arc), VessoraLoader::redColor);
  // Passes the time of the last green step, which must find the loader disconnected and leave the
  // red alone.
  advance(1);
  EXPECT_EQ(loader_->keyholeLayer()->fillColor(), VessoraLoader::redColor);
  EXPECT_TRUE(loader_->taphereTimer()) << "disconnecting arms the hint, even on a loader made without it";
}

TEST_F(VessoraLoaderTest, HintPlaysEvery35SecondsOnlyWhileDisconnected) {
  auto window = shownWindow();
  auto button = made(true);
  window->contentView()->addSubview(button);
  // Stops just short of the 35-second interval; the next 0.1 completes it.
  advance(34.9);
  EXPECT_FALSE(button->backgroundCircle()->animation("taphereanimation"));
  advance(0.1);
  auto hint = std::dynamic_pointer_cast<const quartz::AnimationGroup>(
      button->backgroundCircle()->animation("taphereanimation"));
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->duration, 2.0);
  EXPECT_EQ(hint->repeatCount, 2);
  // Four tracks, each with a leg up and a leg down.
  EXPECT_EQ(hint->animations.size(), 8u);
  EXPECT_EQ(pills(*button), 1u);
  // Reaches the second hint, which builds a new pill and must take the old one away.
  advance(35);
  EXPECT_EQ(pills(*button), 1u) << "at most one pill at any time";

  button->connecting = true;
  // An empty completion is allowed.
  button->animateConnecting({});
  EXPECT_FALSE(button->backgroundCircle()->animation("taphereanimation")) << "the hint stops at once";
  // The timer armed by the second hint is still pending; it fires here, finds the button connected
  // and does not re-arm.
  advance(35);
  EXPECT_FALSE(button->backgroundCircle()->animation("taphereanimation"));
  EXPECT_FALSE(button->taphereTimer()) << "the first firing after a connection ends the series";
}

TEST_F(VessoraLoaderTest, HintTimerNeitherKeepsTheButtonAliveNorOutlivesItsWindow) {
  auto button = made(true);
  std::weak_ptr<VessoraLoader> weak = button;
  std::weak_ptr<dispatch::Timer> timer = button->taphereTimer();
  ASSERT_FALSE(timer.expired());
  // Drops the only strong reference while the timer is pending.
  button.reset();
  EXPECT_TRUE(weak.expired()) << "a pending hint must not own the button";
  // Runs past the hint's due time with the button gone.
  advance(40);

  auto window = shownWindow();
  auto shown = made(true);
  window->contentView()->addSubview(shown);
  // Done before the first hint, so a surviving timer would show up as an animation in the wait
  // that follows.
  shown->removeFromSuperview();
  EXPECT_FALSE(shown->taphereTimer()) << "leaving the window ends the hint timer";
  advance(40);
  EXPECT_FALSE(shown->backgroundCircle()->animation("taphereanimation"));

  // Shown again (the screen pushed over it popped), it hints 35 s later
  // and every 35 s after while it stays disconnected.
  window->contentView()->addSubview(shown);
  advance(34.9);
  EXPECT_FALSE(shown->backgroundCircle()->animation("taphereanimation"));
  advance(0.1);
  EXPECT_TRUE(shown->backgroundCircle()->animation("taphereanimation"));
  // Clears the first hint, so that the next check can only be met by a new one.
  shown->backgroundCircle()->removeAllAnimations();
  advance(35);
  EXPECT_TRUE(shown->backgroundCircle()->animation("taphereanimation"));

  // A loader that never hinted does not start on being shown.
  auto loader = made(false);
  window->contentView()->addSubview(loader);
  EXPECT_FALSE(loader->taphereTimer());
}

TEST_F(VessoraLoaderTest, DelayedStepsDoNotKeepTheButtonAlive) {
  auto button = made(false);
  std::weak_ptr<VessoraLoader> weak = button;
  button->connecting = true;
  bool completed = false;
  button->animateConnecting([&] { completed = true; });
  // Queues steps of both looks, so that each kind is pending when the button goes.
  button->animateConnected();
  button.reset();
  EXPECT_TRUE(weak.expired()) << "pending steps must not own the button";
  // Beyond the six seconds of the completion. It is scheduled by the step at four seconds, which
  // needs a living button, so it never runs.
  advance(10);
  EXPECT_FALSE(completed);
}

TEST_F(VessoraLoaderTest, MouseDownSendsTheActionOnlyWhenEnabled) {
  auto window = shownWindow({0, 0, 200, 200});
  window->contentView()->addSubview(loader_);
  appkit::test::ActionLog log;
  loader_->setOnAction(log.action());
  // The loader covers 0 to 100 on both axes, so the click lands on it; being disabled is the only
  // reason for silence.
  send(window, appkit::EventType::leftMouseDown, {50, 50});
  EXPECT_TRUE(log.senders.empty());
  loader_->setEnabled(true);
  send(window, appkit::EventType::leftMouseDown, {50, 50});
  EXPECT_EQ(log.senders, std::vector<std::shared_ptr<appkit::Object>>{loader_}) << "sent on mouse-down";

  // Called twice to show that the tracking area is replaced and does not accumulate.
  loader_->updateTrackingAreas();
  loader_->updateTrackingAreas();
  ASSERT_EQ(loader_->trackingAreas().size(), 1u);
  EXPECT_EQ(loader_->trackingAreas().front()->options(), 0x81u);
}

}  // namespace
}  // namespace vessora
