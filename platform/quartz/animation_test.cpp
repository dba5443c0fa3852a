/*
 * Checks layer animations against a clock that moves only when a test advances it: when
 * transactions complete, what delegates are told, and which values the presentation layer shows at
 * chosen moments. The fixture supplies the clock, the starting time and a plain layer. Tests
 * attach animations, advance the time, which also runs the work that has become due, and then look
 * at recorded stops or presentation values. Expected values follow from the durations and curves
 * each test sets up.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/dispatch/clock.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::quartz {
namespace {

using std::numbers::pi;

// Notes when each stop notice arrived and the duration of the animation it was about. Animations
// hold their delegate weakly, so a test has to keep its recorder in a variable of its own.
struct StopRecorder : AnimationDelegate {
  struct Stop {
    bool finished;
    double at;
    double duration;
  };
  std::vector<Stop> stops;
  void animationDidStop(const std::shared_ptr<const Animation>& a, bool finished) override {
    stops.push_back({finished, currentMediaTime(), a->duration});
  }
};

// Answers "no action" for every key, as a view's own layer does.
struct NoActions : LayerDelegate {
  // The result is an optional that holds a null pointer, which is not the same as an empty
  // optional.
  std::optional<std::shared_ptr<Animation>> actionForLayer(const Layer&, std::string_view) override {
    return std::shared_ptr<Animation>();
  }
};

// Both ends are set, so the layer's own value plays no part while the animation runs.
std::shared_ptr<BasicAnimation> basic(const std::string& keyPath, Value from, Value to, double duration) {
  auto a = BasicAnimation::make(keyPath);
  a->fromValue = std::move(from);
  a->toValue = std::move(to);
  a->duration = duration;
  return a;
}

// Works for key paths whose value is a number; for another type `std::get` throws and the test
// fails.
double number(const Layer& presentation, std::string_view keyPath) {
  return std::get<double>(valueForKeyPath(presentation, keyPath));
}

class AnimationTest : public ::testing::Test {
 protected:
  // Runs the queue after moving the clock, because stop notices are delivered there and not during
  // the call that causes them.
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  double elapsed() const { return currentMediaTime() - start_; }

  // Has to stay above `start_` and `layer_`: members are initialised in the order of declaration,
  // and `start_` must read the manual clock.
  dispatch::ManualClockScope clock_;
  double start_ = currentMediaTime();
  std::shared_ptr<Layer> layer_ = Layer::make();
};

// Two animations on different layers join one transaction, which has to wait for the longer one,
// 0.35 seconds, and not for the first to end.
TEST_F(AnimationTest, TransactionCompletesAfterItsLongestAnimation) {
  auto recorder = std::make_shared<StopRecorder>();
  double completedAt = -1;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { completedAt = elapsed(); });
  auto slide = basic("transform", Transform3D::translation(100, 0), Transform3D::identity(), 0.25);
  auto barSlide = basic("transform", Transform3D::identity(), Transform3D::translation(50, 0), 0.35);
  slide->delegate = barSlide->delegate = recorder;
  layer_->addAnimation(slide);
  auto other = Layer::make();
  other->addAnimation(barSlide);
  Transaction::commit();

  advance(0.3);
  ASSERT_EQ(recorder->stops.size(), 1u);
  // The clock moved 0.3 in a single call, yet the notice is stamped 0.25: due work runs at its own
  // time on the way.
  EXPECT_NEAR(recorder->stops[0].at - start_, 0.25, 1e-6);
  EXPECT_TRUE(recorder->stops[0].finished);
  // Still the initial -1, so the completion block has not run while the longer animation is going.
  EXPECT_LT(completedAt, 0);
  advance(0.1);
  EXPECT_NEAR(completedAt, 0.35, 1e-6);
  ASSERT_EQ(recorder->stops.size(), 2u);
  EXPECT_TRUE(layer_->animationKeys().empty());
}

// An endless animation has no end time to complete its transaction, so removal has to do it, with
// a stop notice that says not finished.
TEST_F(AnimationTest, RemovingAnEndlessAnimationCompletesItsTransaction) {
  auto recorder = std::make_shared<StopRecorder>();
  int completions = 0;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  auto spin = basic("transform.rotation.z", 0.0, 2 * pi, 9.0);
  spin->repeatCount = Animation::infinity;
  spin->delegate = recorder;
  layer_->addAnimation(spin, "layer");
  Transaction::commit();
  advance(100);
  EXPECT_EQ(completions, 0);

  layer_->removeAllAnimations();
  clock_.runUntilIdle();
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_FALSE(recorder->stops[0].finished);
}

TEST_F(AnimationTest, TransactionWithoutAnimationsCompletesAfterCommit) {
  int completions = 0;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  Transaction::commit();
  // The block must not run inside `commit`, even with nothing to wait for; it comes with the next
  // turn of the queue.
  EXPECT_EQ(completions, 0);
  clock_.runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST_F(AnimationTest, NestedTransactionSettingsAndImplicitActions) {
  auto parent = Layer::make();
  parent->addSublayer(layer_);

  Transaction::begin();
  Transaction::setAnimationDuration(0.5);
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer_->setOpacity(0.2);
  // The inner transaction set no duration of its own and sees the outer one's.
  EXPECT_EQ(Transaction::animationDuration(), 0.5);
  Transaction::commit();
  EXPECT_TRUE(layer_->animationKeys().empty()) << "actions were disabled";
  // The ban on actions ended with the inner transaction, so this change animates from 0.2 to 0.6
  // over the outer 0.5 seconds.
  layer_->setOpacity(0.6);
  Transaction::commit();

  auto implicit = layer_->animation("opacity");
  ASSERT_TRUE(implicit);
  EXPECT_EQ(implicit->duration, 0.5);
  advance(0.25);
  // Half of the duration has passed, so the value is 0.2 plus the 0.4 difference scaled by the
  // default curve at 0.5.
  EXPECT_NEAR(number(*layer_->presentationLayer(), "opacity"),
              0.2 + 0.4 * TimingFunction::defaultFunction()->evaluate(0.5), 1e-6);
  // The layer's own value takes the new setting at once; only the presentation copy moves
  // gradually.
  EXPECT_EQ(layer_->opacity(), 0.6);

  // A view's own layer changes without animation.
  auto backing = Layer::make();
  auto noActions = std::make_shared<NoActions>();
  backing->setDelegate(noActions);
  parent->addSublayer(backing);
  backing->setOpacity(0.3);
  EXPECT_TRUE(backing->animationKeys().empty());
}

// Adding under a key in use stops the earlier animation. Its delegate must hear so once, with
// `finished` false, and hear nothing more when its original end time goes by.
TEST_F(AnimationTest, SameKeyReplacesAndTheEarlierDelegateHearsNotFinished) {
  auto first = std::make_shared<StopRecorder>();
  auto second = std::make_shared<StopRecorder>();
  auto a = basic("strokeEnd", 0.0, 1.0, 1.0);
  a->delegate = first;
  auto b = basic("strokeEnd", 0.0, 1.0, 2.0);
  b->delegate = second;
  layer_->addAnimation(a, "animateCheckmark");
  advance(0.5);
  layer_->addAnimation(b, "animateCheckmark");

  EXPECT_EQ(layer_->animationKeys(), std::vector<std::string>{"animateCheckmark"});
  EXPECT_EQ(layer_->animation("animateCheckmark")->duration, 2.0);
  clock_.runUntilIdle();
  ASSERT_EQ(first->stops.size(), 1u);
  EXPECT_FALSE(first->stops[0].finished);
  EXPECT_TRUE(second->stops.empty());

  advance(2.0);
  EXPECT_EQ(first->stops.size(), 1u) << "the replaced animation is told once";
  ASSERT_EQ(second->stops.size(), 1u);
  EXPECT_TRUE(second->stops[0].finished);
  // The second animation started at 0.5 and runs for 2 seconds, hence 2.5.
  EXPECT_NEAR(second->stops[0].at - start_, 2.5, 1e-6);
}

// Filling forwards matters only while the animation stays attached. Both animations fill, but the
// one removed on completion leaves the property at the layer's own value, while the kept one goes
// on showing its end value.
TEST_F(AnimationTest, FillModeAndRemovalAtTheEnd) {
  auto kept = basic("opacity", 1.0, 0.0, 0.2);
  kept->fillMode = FillMode::forwards;
  kept->removedOnCompletion = false;
  auto removed = basic("cornerRadius", 0.0, 10.0, 0.2);
  removed->fillMode = FillMode::forwards;
  layer_->addAnimation(kept, "fade");
  layer_->addAnimation(removed, "round");
  advance(0.5);
  EXPECT_EQ(layer_->animationKeys(), std::vector<std::string>{"fade"});
  auto shown = layer_->presentationLayer();
  EXPECT_EQ(number(*shown, "opacity"), 0.0);
  EXPECT_EQ(number(*shown, "cornerRadius"), 0.0);
}

TEST_F(AnimationTest, ReplacingAFinishedKeptAnimationByKeyIsSafe) {
  // Once finished, the layer is the kept animation's only owner; replacing
  // it must not touch it after letting go.
  auto kept = basic("strokeEnd", 0.0, 1.0, 0.2);
  // The layer attached a clone, so this variable does not keep the running animation alive.
  kept->removedOnCompletion = false;
  layer_->addAnimation(kept, "reveal");
  advance(0.5);
  layer_->addAnimation(basic("strokeEnd", 0.0, 1.0, 0.4), "reveal");
  EXPECT_EQ(layer_->animation("reveal")->duration, 0.4);
  layer_->removeAnimation("reveal");
  EXPECT_TRUE(layer_->animationKeys().empty());
}

TEST_F(AnimationTest, RepeatCountTooLargeForAnEndTimeRunsWithoutEnding) {
  auto stops = std::make_shared<StopRecorder>();
  auto spin = basic("opacity", 0.0, 1.0, 0.6);
  // Finite, unlike `infinity`: the active time comes to about 2e38 seconds, so `endTime` does
  // return a value, one far too large to schedule as an ordinary delay.
  spin->repeatCount = 3.4e38;
  spin->delegate = stops;
  layer_->addAnimation(spin, "spin");
  advance(10);
  EXPECT_TRUE(stops->stops.empty());
  EXPECT_EQ(layer_->animationKeys(), std::vector<std::string>{"spin"});
}

TEST_F(AnimationTest, KeyframeValuesAtGivenTimes) {
  auto k = KeyframeAnimation::make("opacity");
  k->values = {0.0, 10.0, 10.0, 30.0};
  // At 0.25 seconds the progress is 0.125, half of the first segment, giving 5. At 1.5 seconds it
  // is 0.75, half of the last segment, giving 20. Between 0.25 and 0.5 both ends are 10, so the
  // value holds.
  k->keyTimes = {0, 0.25, 0.5, 1};
  k->duration = 2;
  layer_->addAnimation(k, "k");

  auto stepped = KeyframeAnimation::make("transform");
  stepped->valueFunction = ValueFunction::rotateZ;
  stepped->values = {0.0, 0.0, -pi / 2, -pi / 2};
  // The repeated 0.5 makes a jump: at 0.99 seconds the progress is 0.495 and the angle still 0, at
  // 1.01 seconds it is 0.505 and the angle already -pi / 2.
  stepped->keyTimes = {0, 0.5, 0.5, 1};
  stepped->duration = 2;
  layer_->addAnimation(stepped, "spin");

  auto even = KeyframeAnimation::make("cornerRadius");
  // Spread evenly, the values fall at 0, 0.5 and 1, so 0.25 seconds, progress 0.125, gives a
  // radius of 1.
  even->values = {0.0, 4.0, 8.0};
  even->keyTimes = {0, 0.9};  // not one per value: spread evenly instead
  even->duration = 2;
  layer_->addAnimation(even, "even");

  struct Sample {
    double at, opacity, angle, radius;
  };
  const Sample samples[] = {{0.25, 5, 0, 1}, {0.75, 10, 0, 3}, {0.99, 10, 0, 3.96}, {1.01, 10.2, -pi / 2, 4.04}, {1.5, 20, -pi / 2, 6}};
  double now = 0;
  for (const Sample& s : samples) {
    // Samples hold absolute times while `advance` takes a step, so they have to be in rising
    // order.
    advance(s.at - now);
    now = s.at;
    auto shown = layer_->presentationLayer();
    EXPECT_NEAR(number(*shown, "opacity"), s.opacity, 1e-6) << s.at;
    EXPECT_NEAR(number(*shown, "transform.rotation.z"), s.angle, 1e-6) << s.at;
    EXPECT_NEAR(number(*shown, "cornerRadius"), s.radius, 1e-6) << s.at;
  }
}

TEST_F(AnimationTest, GroupDrivesChildrenAndNamedSublayers) {
  // A colour pulse: out to red and back, then a hold, played twice; and a
  // fade of a named sublayer addressed through the parent.
  const Color blue = Color::rgb255(80, 90, 190), red = Color::rgb255(229, 93, 129);
  auto arc = ShapeLayer::make();
  arc->setStrokeColor(blue);
  auto pill = Layer::make();
  pill->setName("taphereLayer");
  pill->setOpacity(0);
  arc->addSublayer(pill);

  auto out = basic("strokeColor", blue, red, 1);
  auto back = basic("strokeColor", red, blue, 1);
  // Measured from the group's start: `back` takes over at 1 second, when `out` has ended and no
  // longer writes the colour.
  back->beginTime = 1;
  // The path finds the sublayer by the name set above, so the two have to match.
  auto fade = basic("sublayers.taphereLayer.opacity", 0.0, 1.0, 2);
  auto group = AnimationGroup::make();
  group->animations = {out, back, fade};
  group->duration = 3;
  group->repeatCount = 2;
  arc->addAnimation(group, "connectingAnimation");

  const Color halfway{(blue.red + red.red) / 2, (blue.green + red.green) / 2, (blue.blue + red.blue) / 2, 1};
  struct Sample {
    double at;
    Color stroke;
    double pillOpacity;
  };
  // At 2.5 seconds all the children have ended without a fill, so the layers show their own
  // values, blue and 0. At 3.5 seconds the second pass is half a second old and repeats the first
  // sample.
  const Sample samples[] = {{0.5, halfway, 0.25}, {1.5, halfway, 0.75}, {2.5, blue, 0}, {3.5, halfway, 0.25}};
  double now = 0;
  for (const Sample& s : samples) {
    advance(s.at - now);
    now = s.at;
    auto shown = std::static_pointer_cast<ShapeLayer>(arc->presentationLayer());
    const Color c = *shown->strokeColor();
    EXPECT_NEAR(c.red, s.stroke.red, 1e-6) << s.at;
    EXPECT_NEAR(c.blue, s.stroke.blue, 1e-6) << s.at;
    EXPECT_NEAR(shown->sublayers()[0]->opacity(), s.pillOpacity, 1e-6) << s.at;
    // The sublayer has no animation of its own, yet its presentation copy must include what the
    // parent's group does to it.
    EXPECT_NEAR(pill->presentationLayer()->opacity(), s.pillOpacity, 1e-6) << "seen from the sublayer at " << s.at;
  }
  // Two passes of 3 seconds end at 6, so by 6.5 the group must have been removed.
  advance(6.5 - now);
  EXPECT_TRUE(arc->animationKeys().empty());
}

TEST_F(AnimationTest, InfiniteRotationNeverStops) {
  auto recorder = std::make_shared<StopRecorder>();
  auto turn = basic("transform.rotation.z", 0.0, 2 * pi, 9.0);
  turn->repeatCount = Animation::infinity;
  turn->delegate = recorder;
  layer_->addAnimation(turn, "layer");
  // A thousand whole turns and then a quarter of the next: 2.25 of 9 seconds is pi / 2.
  advance(9 * 1000 + 2.25);
  EXPECT_NEAR(number(*layer_->presentationLayer(), "transform.rotation.z"), pi / 2, 1e-6);
  EXPECT_EQ(layer_->animationKeys(), std::vector<std::string>{"layer"});
  EXPECT_TRUE(recorder->stops.empty());
}

// One second runs at normal speed, and the 3 seconds left then take 1.5 at double speed. The end
// moves from 4 to 2.5 seconds after the start.
TEST_F(AnimationTest, LayerSpeedChangeKeepsTimeContinuousAndMovesTheEnd) {
  auto recorder = std::make_shared<StopRecorder>();
  auto pulse = basic("opacity", 0.0, 1.0, 4.0);
  pulse->delegate = recorder;
  layer_->addAnimation(pulse);
  advance(1);
  const double before = number(*layer_->presentationLayer(), "opacity");
  // Re-anchor the layer's clock where it stands, then run it faster.
  const double t = currentMediaTime();
  // The layer's time has to be converted before the begin time and speed change, while the old
  // timing still applies; otherwise the shown value would jump.
  layer_->setTimeOffset(layer_->convertTime(t));
  layer_->setBeginTime(t);
  layer_->setSpeed(2);
  EXPECT_NEAR(number(*layer_->presentationLayer(), "opacity"), before, 1e-6);
  // Stops just short of the new end, to show that the notice does not come early either.
  advance(1.49);
  EXPECT_TRUE(recorder->stops.empty());
  advance(0.01);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_NEAR(recorder->stops[0].at - start_, 2.5, 1e-6);
}

TEST_F(AnimationTest, AutoreverseAndTimingCurves) {
  auto a = basic("opacity", 0.0, 1.0, 1.0);
  a->autoreverses = true;
  a->timingFunction = TimingFunction::easeInEaseOut();
  layer_->addAnimation(a);
  advance(1.25);  // a quarter of the way back
  // 1.25 seconds into a 2 second cycle folds back to 0.75. The curve is applied after the fold, so
  // the way back retraces the same curve.
  EXPECT_NEAR(number(*layer_->presentationLayer(), "opacity"), TimingFunction::easeInEaseOut()->evaluate(0.75), 1e-9);

  EXPECT_EQ(TimingFunction::easeInEaseOut()->control1(), (Point{0.42, 0}));
  EXPECT_EQ(TimingFunction::easeInEaseOut()->control2(), (Point{0.58, 1}));
  // The control points mirror each other about the middle, so the curve passes through one half at
  // half time.
  EXPECT_NEAR(TimingFunction::easeInEaseOut()->evaluate(0.5), 0.5, 1e-9);
  EXPECT_NEAR(TimingFunction::defaultFunction()->evaluate(0.5), 0.8024033877399112, 1e-6);
  EXPECT_NEAR(TimingFunction::linear()->evaluate(0.3), 0.3, 1e-9);
  EXPECT_EQ(TimingFunction::easeInEaseOut(), TimingFunction::named(TimingFunction::Name::easeInEaseOut));
}

}  // namespace
}  // namespace vessora::quartz
