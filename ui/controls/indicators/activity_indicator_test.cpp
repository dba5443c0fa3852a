/*
 * Checks the activity indicator by reading the drawing operations and the animation recorded on
 * its progress layer, not rendered pixels. The tests change settings through the setters and then
 * look at what the layer holds. The helpers fetch from the layer at each call, so they show the
 * result of the latest rebuild.
 */
#include "ui/controls/indicators/activity_indicator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"

namespace vessora {
namespace {

constexpr double pi = std::numbers::pi;

class ActivityIndicatorTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<ActivityIndicator> indicator_ = appkit::make<ActivityIndicator>(appkit::Rect{0, 0, 40, 40});

  // Null when no spin is attached, which the stopping test relies on.
  std::shared_ptr<const quartz::KeyframeAnimation> spin() const {
    return std::dynamic_pointer_cast<const quartz::KeyframeAnimation>(
        indicator_->progressIndicatorLayer()->animation("spinAnimation"));
  }
  // The reference points into the image the layer holds now. Call again after a setter, since a
  // redraw puts a new image in its place.
  const std::vector<quartz::DrawOperation>& lines() const {
    return indicator_->progressIndicatorLayer()->contents()->operations();
  }
};

std::vector<double> doubles(const std::vector<quartz::Value>& values) {
  std::vector<double> result;
  for (const auto& v : values) result.push_back(std::get<double>(v));
  return result;
}

// The middle of a drawn line, from the extremes of its outline.
quartz::Point middle(const quartz::Path& path) {
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& e : path.elements()) {
    if (e.type == quartz::Path::Element::Type::closeSubpath) continue;
    // A curve's end is its third point, after two control points that may lie off the outline. The
    // line is symmetric about its middle, so the extremes of the end points centre on it at any
    // turn.
    const auto p = e.points[e.type == quartz::Path::Element::Type::curveTo ? 2 : 0];
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return {(minX + maxX) / 2, (minY + maxY) / 2};
}

TEST_F(ActivityIndicatorTest, HostsItsLayerAndSpinsInStepsOfOneLine) {
  EXPECT_EQ(indicator_->layer(), indicator_->rootLayer());
  EXPECT_EQ(indicator_->progressIndicatorLayer()->superlayer(), indicator_->rootLayer());
  EXPECT_EQ(indicator_->progressIndicatorLayer()->frame(), indicator_->rootLayer()->frame());

  auto animation = spin();
  ASSERT_TRUE(animation);
  EXPECT_EQ(animation->keyPath, "transform");
  EXPECT_EQ(animation->valueFunction, quartz::ValueFunction::rotateZ);
  EXPECT_EQ(animation->repeatCount, FLT_MAX);
  EXPECT_EQ(animation->duration, 0.6);
  EXPECT_EQ(animation->beginTime, 1.0);
  std::vector<double> values{0};
  std::vector<double> keyTimes{0};
  // Uses the same order of arithmetic as the code under test, because the doubles are compared
  // exactly.
  for (int i = 0; i < 8; ++i) values.insert(values.end(), 2, -2 * pi * i / 8);
  values.push_back(-2 * pi);
  for (int j = 0; j <= 6; ++j) keyTimes.insert(keyTimes.end(), {j / 8.0, (j + 1) / 8.0});
  keyTimes.push_back(7 / 8.0);
  EXPECT_EQ(doubles(animation->values), values);
  EXPECT_EQ(animation->keyTimes, keyTimes);

  indicator_->setSteppedAnimation(false);
  EXPECT_EQ(doubles(spin()->values), (std::vector<double>{0, -pi / 2, -pi, -3 * pi / 2, -2 * pi}));
  EXPECT_TRUE(spin()->keyTimes.empty());

  indicator_->setSteppedAnimation(true);
  // One line leaves only the outer entries of the key times, both 0, and a single pair of zero
  // angles before the full turn.
  indicator_->setNumberOfLines(1);
  EXPECT_EQ(doubles(spin()->values), (std::vector<double>{0, 0, 0, -2 * pi}));
  EXPECT_EQ(spin()->keyTimes, (std::vector<double>{0, 0}));
}

TEST_F(ActivityIndicatorTest, FewerThanOneLineIsTakenAsOne) {
  // Unclamped, zero lines would make the last key time -1/0, which the finiteness checks would
  // catch.
  for (int asked : {0, -3}) {
    indicator_->setNumberOfLines(asked);
    EXPECT_EQ(indicator_->numberOfLines(), 1);
    for (double v : doubles(spin()->values)) EXPECT_TRUE(std::isfinite(v));
    for (double t : spin()->keyTimes) EXPECT_TRUE(std::isfinite(t));
    ASSERT_EQ(lines().size(), 1u);
  }
}

TEST_F(ActivityIndicatorTest, IndeterminateLinesFadeRoundFromTheTop) {
  ASSERT_EQ(lines().size(), 8u);
  // Recorded paths include the context's starting matrix, so the expected points go through the
  // same one.
  const auto base = quartz::GraphicsContext({40, 40}).ctm();
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines()[i].color, quartz::Color::black().withAlpha(1 - i / 8.0));
    // The line's middle sits innerMargin + length / 2 = 7 from the centre,
    // turned by π + 2πi/8 from straight down.
    const double angle = pi + 2 * pi * static_cast<double>(i) / 8;
    const quartz::Point expected = base.apply({20 + 7 * std::sin(angle), 20 - 7 * std::cos(angle)});
    const quartz::Point actual = middle(lines()[i].path);
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
  }
  EXPECT_GT(middle(lines()[0].path).y, 20) << "the opaque line stands straight above the centre";
}

TEST_F(ActivityIndicatorTest, ProgressAcceptsOnlyValuesUpToOneAndDrawsTheCoveredLines) {
  // Zero is refused like the rest; the 0 read back is the initial value.
  for (double rejected : {0.0, -0.2, 1.5, std::nan("")}) indicator_->setProgress(rejected);
  EXPECT_EQ(indicator_->progress(), 0);

  indicator_->setIndeterminate(false);
  EXPECT_EQ(lines().size(), 8u) << "a mode change alone shows at the next refresh";
  indicator_->setProgress(0.5);
  ASSERT_EQ(lines().size(), 5u) << "lines 4 to 8 inclusive";
  for (const auto& line : lines()) EXPECT_EQ(line.color, quartz::Color::black());
  EXPECT_LT(middle(lines().front().path).y, 20) << "starting straight down";
  EXPECT_GT(middle(lines().back().path).y, 20) << "ending straight up";
  indicator_->setProgress(1.0);
  EXPECT_EQ(indicator_->progress(), 1.0);
  EXPECT_EQ(lines().size(), 9u) << "the first and last fall on one angle";
  indicator_->setProgress(0);
  EXPECT_EQ(indicator_->progress(), 1.0);
}

TEST_F(ActivityIndicatorTest, StoppingHidesOnlyAnIndeterminateIndicator) {
  // Hides the view because hiding when stopped is on and the mode is indeterminate by default.
  indicator_->setAnimates(false);
  EXPECT_TRUE(indicator_->isHidden());
  EXPECT_FALSE(spin());
  indicator_->setAnimates(true);
  EXPECT_FALSE(indicator_->isHidden());
  EXPECT_TRUE(spin());

  // Changing the mode doesn't update the visibility by itself; the next call does, and it reads
  // the new mode.
  indicator_->setIndeterminate(false);
  indicator_->setAnimates(false);
  EXPECT_FALSE(indicator_->isHidden());
}

TEST_F(ActivityIndicatorTest, EmptyBoundsDrawNothingAndResizingWaitsForARefresh) {
  auto empty = appkit::make<ActivityIndicator>();
  EXPECT_TRUE(empty->progressIndicatorLayer()->contents()->operations().empty());
  // Resizing redraws nothing, and the progress layer keeps the empty frame it was given at set-up.
  empty->setFrame({0, 0, 30, 30});
  EXPECT_TRUE(empty->progressIndicatorLayer()->contents()->operations().empty());
  EXPECT_EQ(empty->progressIndicatorLayer()->frame(), appkit::Rect{});
  // Any setter that redraws would do; the image is then made at the current 30 by 30 bounds.
  empty->setColor(quartz::Color::white());
  EXPECT_EQ(empty->progressIndicatorLayer()->contents()->operations().size(), 8u);
  EXPECT_EQ(empty->progressIndicatorLayer()->contents()->size(), (appkit::Size{30, 30}));
}

}  // namespace
}  // namespace vessora
