/*
 * Checks the bar's geometry and the text field's look on a real layout pass. The fixture pins a
 * 200 by 20 point view into a host, and bar() forces layout before it reads the frame, so each
 * expectation sees the solved constraints.
 */
#include "ui/controls/indicators/progress_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

class ProgressViewTest : public appkit::test::AppKitTest {
 protected:
  ProgressViewTest() {
    host_->addSubview(progress_);
    appkit::LayoutConstraint::activate({
        progress_->leadingAnchor().equalTo(host_->leadingAnchor()),
        progress_->topAnchor().equalTo(host_->topAnchor()),
        width_,
        progress_->heightAnchor().equalToConstant(20),
    });
  }
  appkit::Rect bar() {
    host_->layoutSubtreeIfNeeded();
    return progress_->progressView()->frame();
  }

  std::shared_ptr<appkit::View> host_ = appkit::make<appkit::View>(appkit::Rect{0, 0, 400, 100});
  std::shared_ptr<ProgressView> progress_ = appkit::make<ProgressView>();
  // Declared after progress_, since members are initialised in order and this one uses it. Kept as
  // a member so that a test can resize the view.
  appkit::ConstraintPtr width_ = progress_->widthAnchor().equalToConstant(200);
};

TEST_F(ProgressViewTest, BarIsFlushLeftFullHeightAndFollowsProgressWithinZeroToOne) {
  EXPECT_EQ(bar().size.width, 0) << "empty before any progress";
  struct Step {
    double progress;
    double width;
  };
  // The order matters: 0.5 leaves the bar at 100, and the three refused values after it (1.2, -0.1
  // and NaN) must leave that width alone.
  for (auto [progress, width] : {Step{0.25, 50}, Step{1.0, 200}, Step{0.0, 0}, Step{0.5, 100}, Step{1.2, 100},
                                 Step{-0.1, 100}, Step{std::nan(""), 100}}) {
    SCOPED_TRACE(progress);
    progress_->setProgress(progress);
    const auto frame = bar();
    EXPECT_EQ(frame.size.width, width);
    EXPECT_EQ(frame.origin.x, 0);
    EXPECT_EQ(frame.size.height, 20);
  }
  EXPECT_TRUE(std::isnan(progress_->progress())) << "the value is stored even when the bar ignores it";
}

TEST_F(ProgressViewTest, BarScalesWithTheView) {
  progress_->setProgress(0.25);
  // Only the view is resized, with no new setProgress call: 0.25 of 300 is 75.
  width_->setConstant(300);
  EXPECT_EQ(bar().size.width, 75);
}

TEST_F(ProgressViewTest, TextAndColoursShowAtOnce) {
  progress_->setText("1.2 GB left");
  progress_->setTextFont(quartz::Font::system(11));
  progress_->setTextColor(quartz::Color::white());
  progress_->setProgressColor(quartz::Color::rgb255(10, 200, 30));
  const auto& field = progress_->remainingField();
  EXPECT_EQ(field->stringValue(), "1.2 GB left");
  EXPECT_EQ(field->font(), quartz::Font::system(11));
  EXPECT_EQ(field->textColor(), quartz::Color::white());
  EXPECT_EQ(field->alignment(), appkit::TextAlignment::center);
  EXPECT_FALSE(field->isEditable());
  EXPECT_TRUE(progress_->progressView()->wantsLayer());
  EXPECT_EQ(progress_->progressView()->layer()->backgroundColor(), quartz::Color::rgb255(10, 200, 30));
  // Later subviews are drawn above earlier ones, so being last puts the field on top.
  EXPECT_EQ(progress_->subviews().back(), field) << "the text lies over the bar";
}

}  // namespace
}  // namespace vessora
