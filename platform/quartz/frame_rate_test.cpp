/*
 * Checks the frame rate visibleFrameRate asks for against rates worked out by hand. Each test
 * hangs layers with animations under a root of its own and reads the rate from the whole tree. The
 * helper's animations repeat without end, so they count as running whenever the rate is read; the
 * last test makes one finite and moves a manual clock past its end.
 */
#include "platform/quartz/frame_rate.h"

#include <gtest/gtest.h>

#include <numbers>

#include "platform/dispatch/clock.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::quartz {
namespace {

using std::numbers::pi;

// Also the answer for changes that can't be counted in pixels, so a counted rate has to stay below
// it to be told apart.
constexpr double kMost = 60;

std::shared_ptr<BasicAnimation> animation(const std::string& keyPath, Value from, Value to, double duration) {
  auto a = BasicAnimation::make(keyPath);
  a->fromValue = std::move(from);
  a->toValue = std::move(to);
  a->duration = duration;
  a->repeatCount = Animation::infinity;
  return a;
}

// An arc of the connect button's outer ring: radius 38.4 points about the
// centre of an 80-point square, stroked 3 points wide.
std::shared_ptr<ShapeLayer> arc() {
  auto layer = ShapeLayer::make();
  layer->setFrame({0, 0, 80, 80});
  Path path;
  path.addArc({40, 40}, 38.4, 150 * pi / 180, 35 * pi / 180, true);
  layer->setPath(path);
  layer->setFillColor(std::nullopt);
  // Half the line width counts only when a stroke colour is set: 38.4 + 1.5 = 39.9 points of
  // reach.
  layer->setStrokeColor(Color::rgb255(126, 133, 182));
  layer->setLineWidth(3);
  return layer;
}

class FrameRateTest : public ::testing::Test {
 protected:
  // Declared before root_, so it is constructed before any layer and destroyed after the tree.
  dispatch::ManualClockScope clock_;
  std::shared_ptr<Layer> root_ = Layer::make();
};

// Its outer edge, 39.9 points from the centre, goes 2 pi / 9 radians a
// second: 27.85 points, so a frame for each pixel and a half is 18.57 a
// second (its curves' control points, further out, would ask for 20).
TEST_F(FrameRateTest, ATurnIsDrawnAsOftenAsItsOuterEdgeMovesAPixelAndAHalf) {
  auto turning = arc();
  turning->addAnimation(animation("transform.rotation.z", 0.0, 2 * pi, 9), "layer");
  root_->addSublayer(turning);
  const double atRest = visibleFrameRate(*root_, 1, kMost);
  // The tolerance leaves room for the arc being followed along its curves in steps.
  EXPECT_NEAR(atRest, 39.9 * 2 * pi / 9 / 1.5, 0.05);
  EXPECT_NEAR(visibleFrameRate(*root_, 2, kMost), 2 * atRest, 1e-9) << "twice the pixels";
  turning->setSpeed(1.8);
  EXPECT_NEAR(visibleFrameRate(*root_, 1, kMost), 1.8 * atRest, 1e-9) << "the layer's own speed";
  // Speeds multiply down the tree: 18.57 * 1.8 * 3 is about 100 frames, which the cap cuts to 60.
  root_->setSpeed(3);
  EXPECT_EQ(visibleFrameRate(*root_, 1, kMost), kMost) << "faster than the screen shows";
}

TEST_F(FrameRateTest, WhatTurnsWithALayerCountsInItsReach) {
  auto parent = Layer::make();
  parent->setFrame({0, 0, 10, 10});
  auto far = Layer::make();
  far->setFrame({90, 0, 10, 10});  // up to 95.13 points from the centre (5, 5)
  parent->addSublayer(far);
  parent->addAnimation(animation("transform.rotation", 0.0, 2 * pi, 2 * pi * 10), "spin");  // 0.1 rad a second
  root_->addSublayer(parent);
  // The parent's own corners, 7.07 points out, would give only 0.47.
  EXPECT_NEAR(visibleFrameRate(*root_, 1, kMost), 9.513 / 1.5, 0.001);
}

struct Case {
  const char* what;
  std::shared_ptr<Animation> animation;
  double frames;  // a second, at scale 1
};

TEST_F(FrameRateTest, SlidesCountTheirPointsAndWhatHasNoPixelToCountGetsTheMost) {
  auto eased = animation("position", Point{0, 0}, Point{0, 30}, 10);
  eased->timingFunction = TimingFunction::easeInEaseOut();
  auto keyframes = KeyframeAnimation::make("position.x");
  // Averaged over both halves, 12 points in 2 s would give 6 instead of 10.
  keyframes->values = {0.0, 2.0, 12.0};
  keyframes->keyTimes = {0, 0.5, 1};
  keyframes->duration = 2;  // the faster half: 10 points in 1 s
  auto group = AnimationGroup::make();
  // The turn goes nowhere and needs 0 frames; a group takes the largest rate among its children,
  // so the opacity decides.
  group->animations = {animation("transform.rotation.z", 0.0, 0.0, 1), animation("opacity", 0.0, 1.0, 1)};
  group->duration = 1;
  // The first slide covers hypot(30, 40) = 50 points in 10 s, hence 5 frames a second.
  const Case cases[] = {
      {"a slide", animation("position", Point{0, 0}, Point{30, 40}, 10), 5},
      {"a slide of keyframes, by its faster part", keyframes, 10},
      {"a colour", animation("backgroundColor", Color::rgb255(0, 0, 0), Color::rgb255(255, 0, 0), 10), kMost},
      {"an opacity in a group", group, kMost},
      {"a path", animation("strokeEnd", 0.0, 1.0, 100), kMost},
  };
  for (const auto& c : cases) {
    auto layer = Layer::make();
    layer->setFrame({0, 0, 20, 20});
    layer->addAnimation(c.animation, "moving");
    root_->addSublayer(layer);
    EXPECT_NEAR(visibleFrameRate(*root_, 1, kMost), c.frames, 1e-9) << c.what;
    // The rate is the largest in the tree, so a layer left behind at 60 would hide the slower
    // eased slide measured below.
    layer->removeFromSuperlayer();
  }
  auto layer = Layer::make();
  layer->addAnimation(eased, "moving");
  root_->addSublayer(layer);
  const double easedRate = visibleFrameRate(*root_, 1, kMost);
  // The mean is 30 points in 10 s, 3 frames a second; the bounds allow a steepest stretch of 1.5
  // to 2.5 times that.
  EXPECT_GT(easedRate, 3 * 1.5) << "an eased slide is faster than its mean in its middle";
  EXPECT_LT(easedRate, 3 * 2.5);
}

TEST_F(FrameRateTest, NothingShownRunningNeedsNoFrames) {
  EXPECT_EQ(visibleFrameRate(*root_, 1, kMost), 0) << "no animation";

  auto hidden = arc();
  hidden->addAnimation(animation("strokeColor", Color::rgb255(0, 0, 0), Color::rgb255(255, 0, 0), 1), "pulse");
  // Shown, this colour change would ask for kMost.
  hidden->setHidden(true);
  root_->addSublayer(hidden);
  EXPECT_EQ(visibleFrameRate(*root_, 1, kMost), 0) << "on a hidden layer";

  auto kept = arc();
  auto once = animation("strokeColor", Color::rgb255(0, 0, 0), Color::rgb255(255, 0, 0), 1);
  once->repeatCount = 0;
  // Together with the forwards fill this keeps the animation on the layer after its end, so the
  // last check can't pass merely because it was removed.
  once->removedOnCompletion = false;
  once->fillMode = FillMode::forwards;
  kept->addAnimation(once, "pulse");
  root_->addSublayer(kept);
  EXPECT_EQ(visibleFrameRate(*root_, 1, kMost), kMost) << "while it runs";
  // Half a second past the animation's one run of 1 s.
  clock_.advance(dispatch::seconds(1.5));
  clock_.runUntilIdle();
  EXPECT_EQ(visibleFrameRate(*root_, 1, kMost), 0) << "kept after its end";
}

}  // namespace
}  // namespace vessora::quartz
