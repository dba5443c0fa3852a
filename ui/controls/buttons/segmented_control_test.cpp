/*
 * Exercises the segmented control in a real window with segments of fixed size, through simulated
 * clicks and direct calls. Most tests start from shown(), which builds a laid-out control of 300
 * by 40 with inset 5 and three segments, so its slots start at x = 5, 101.667 and 198.333. Actions
 * land in `heard` with the index and the indicator's position at that moment, which is how the
 * order of announcing and moving is checked. The tests of natural size and options need no window
 * and build their control directly.
 */
#include "ui/controls/buttons/segmented_control.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

// Hands out the same two views on every call, unlike a segment that builds them anew, so a test
// can compare them by pointer with what the control shows.
class FixedSegment : public SegmentedControlSegment {
 public:
  explicit FixedSegment(appkit::Size size) : size_(size) {}
  appkit::Size intrinsicContentSize() override { return size_; }
  std::shared_ptr<appkit::View> normalView() override { return normal_; }
  std::shared_ptr<appkit::View> selectedView() override { return selected_; }

 private:
  appkit::Size size_;
  std::shared_ptr<appkit::View> normal_ = appkit::make<appkit::View>();
  std::shared_ptr<appkit::View> selected_ = appkit::make<appkit::View>();
};

SegmentedControl::Segments fixed(std::vector<appkit::Size> sizes) {
  SegmentedControl::Segments segments;
  for (auto size : sizes) segments.push_back(std::make_shared<FixedSegment>(size));
  return segments;
}

// The largest width, 30, and the largest height, 14, both come from the middle segment. The
// differing widths show that slots do not depend on them.
SegmentedControl::Segments three() { return fixed({{10, 12}, {30, 14}, {15, 9}}); }

// Slot widths such as 290 / 3 have no exact value, so frames are compared within a hundredth.
void expectRect(Rect actual, Rect expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01);
  EXPECT_NEAR(actual.width(), expected.width(), 0.01);
  EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

class SegmentedControlTest : public appkit::test::AppKitTest {
 protected:
  // A 300 by 40 control with inset 5 at the window's origin, its action
  // recorded together with where the selection stood when it arrived.
  std::shared_ptr<SegmentedControl> shown(int index = 0, std::vector<SegmentedControl::Option> options = {}) {
    // Goes in front so that an inset among the test's own options is applied later and wins.
    options.insert(options.begin(), SegmentedControl::IndicatorViewInset{5});
    auto control = appkit::make<SegmentedControl>(Rect{0, 0, 300, 40}, three(), index, options);
    window_->contentView()->addSubview(control);
    // Slots have no frames before the first layout, and both clicks and the recorded indicator
    // position depend on them.
    control->layoutSubtreeIfNeeded();
    // Installed last, so nothing from building the control is recorded. The list belongs to the
    // fixture and keeps growing when a test calls shown() more than once.
    control->setOnAction([this](appkit::Control& sender) {
      auto& c = static_cast<SegmentedControl&>(sender);
      heard.push_back({c.index(), c.indicatorView()->frame().origin.x});
    });
    return control;
  }
  // A height of 20 is the middle of the control, well inside the slots, which reach from 5 to 35.
  void clickAt(double x) { click(window_, {x, 20}); }

  struct Heard {
    int index;
    double indicatorX;
  };
  std::vector<Heard> heard;
  std::shared_ptr<appkit::Window> window_ = shownWindow({0, 0, 300, 40});
};

TEST_F(SegmentedControlTest, SlotsAreEqualWhateverTheSegmentsWidths) {
  auto control = shown(1);
  // The inset takes 5 from either side: (300 - 10) / 3 = 96.667 wide and 40 - 10 = 30 high, each
  // slot starting where the one before ends.
  const Rect slots[] = {{5, 5, 96.667, 30}, {101.667, 5, 96.667, 30}, {198.333, 5, 96.667, 30}};
  for (size_t i = 0; i < 3; ++i) {
    expectRect(control->normalSegmentViews()[i]->frame(), slots[i]);
    expectRect(control->selectedSegmentViews()[i]->frame(), slots[i]);
  }
  expectRect(control->indicatorView()->frame(), slots[1]);
  expectRect(control->normalSegmentViewsContainerView()->frame(), {0, 0, 300, 40});
  expectRect(control->selectedSegmentViewsContainerView()->frame(), {0, 0, 300, 40});
  EXPECT_EQ(control->segments()[2]->normalView(), control->normalSegmentViews()[2]);
}

TEST_F(SegmentedControlTest, SelectedSetShowsOnlyThroughAMaskThatFollowsTheIndicator) {
  auto control = shown(0);
  const auto& subviews = control->subviews();
  // Exactly three: a mask view added to the tree by mistake would be a fourth.
  ASSERT_EQ(subviews.size(), 3u);
  EXPECT_EQ(subviews[0], control->normalSegmentViewsContainerView());
  EXPECT_EQ(subviews[1], control->indicatorView());
  EXPECT_EQ(subviews[2], control->selectedSegmentViewsContainerView()) << "selected set on top";
  auto mask = control->indicatorView()->segmentMaskView();
  EXPECT_EQ(control->selectedSegmentViewsContainerView()->layer()->mask(), mask->layer());
  EXPECT_FALSE(mask->superview()) << "the mask view lends its layer only";
  EXPECT_EQ(mask->layer()->backgroundColor(), Color::black());

  // 250 lies in the third slot, which spans 198.333 to 295.
  clickAt(250);
  EXPECT_EQ(control->index(), 2);
  expectRect(control->indicatorView()->frame(), control->normalSegmentViews()[2]->frame());
  expectRect(mask->layer()->frame(), control->indicatorView()->frame());
}

// Runs both flags against a new pick and a repeated one. For a repeated pick the indicator already
// stands on the slot, so the recorded x is 5 whichever way the action is ordered.
TEST_F(SegmentedControlTest, AnnounceRules) {
  struct Case {
    bool immediately;
    bool always;
    int clickedSegment;
    std::vector<Heard> expected;
  };
  const double first = 5, third = 198.333;
  const Case cases[] = {
      // The action arrives before the indicator has moved...
      {true, false, 2, {{2, first}}},
      // ...or after it, on request.
      {false, false, 2, {{2, third}}},
      {true, false, 0, {}},
      {false, false, 0, {}},
      {true, true, 0, {{0, first}}},
      {false, true, 0, {{0, first}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.immediately << c.always << c.clickedSegment);
    // Entries of the previous round would otherwise count towards this one.
    heard.clear();
    auto control = shown(0, {SegmentedControl::AnnouncesValueImmediately{c.immediately},
                             SegmentedControl::AlwaysAnnouncesValue{c.always}});
    // Segment 0 is clicked at 50 and segment 2 at 250, both well inside their slots.
    clickAt(50 + 100.0 * c.clickedSegment);
    EXPECT_EQ(control->index(), c.clickedSegment);
    ASSERT_EQ(heard.size(), c.expected.size());
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].index, c.expected[i].index);
      EXPECT_NEAR(heard[i].indicatorX, c.expected[i].indicatorX, 0.01);
    }
    // Leaves the window free for the next round's control, which takes the same place.
    control->removeFromSuperview();
  }
}

TEST_F(SegmentedControlTest, SelectionByCodeAnnouncesOnlyWhenAsked) {
  auto control = shown(0);
  control->setIndex(1, false);
  EXPECT_EQ(control->index(), 1);
  EXPECT_TRUE(heard.empty());
  control->setIndex(2, true);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].index, 2);
  // The silent setIndex(1) had moved the indicator to the second slot, so that is where it still
  // stands when the action for index 2 arrives.
  EXPECT_NEAR(heard[0].indicatorX, 101.667, 0.01) << "announced before the move, as a click is";
  // 3 is one past the last segment and -2 lies just below the permitted -1. Both leave the index
  // alone and send nothing, even though sending was asked for.
  for (int outside : {3, -2}) {
    control->setIndex(outside, true);
    EXPECT_EQ(control->index(), 2) << outside;
  }
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(SegmentedControlTest, ClickInTheMarginPicksTheLastSegment) {
  // The points lie in the left margin, in the right margin beyond 295 and in the strip above or
  // below the slots. All are inside the control, so the click does reach it.
  for (appkit::Point p : {appkit::Point{2, 20}, appkit::Point{298, 20}, appkit::Point{150, 2}}) {
    auto control = shown(0);
    heard.clear();
    click(window_, p);
    EXPECT_EQ(control->index(), 2) << p.x << "," << p.y;
    // Controls of earlier rounds stay in the window underneath; a single entry shows that only the
    // newest one took the click.
    EXPECT_EQ(heard.size(), 1u);
  }
}

TEST_F(SegmentedControlTest, AnimationSettingsAreStoredAndChangeNothingElse) {
  auto control = shown(1, {SegmentedControl::PanningDisabled{true}, SegmentedControl::AnimationDuration{1.5},
                           SegmentedControl::AnimationSpringDamping{0.2}});
  EXPECT_TRUE(control->panningDisabled());
  EXPECT_EQ(control->animationDuration(), 1.5);
  EXPECT_EQ(control->animationSpringDamping(), 0.2);
  // A second control without options shows the defaults, so the values above can only come from
  // the options.
  auto plain = shown(1);
  EXPECT_FALSE(plain->panningDisabled());
  EXPECT_EQ(plain->animationDuration(), 0.3);
  EXPECT_EQ(plain->animationSpringDamping(), 0.75);
  const auto frame = control->indicatorView()->frame();
  control->setAnimationDuration(4);
  // No waiting and no layout call follows: the frame has to differ as soon as setIndex() returns,
  // although the duration is now 4.
  control->setIndex(2, false);
  EXPECT_NE(control->indicatorView()->frame(), frame) << "the indicator still jumps at once";
}

TEST_F(SegmentedControlTest, NoSelectionHidesTheIndicatorAndTheSelectedSet) {
  auto control = shown(-1);
  EXPECT_EQ(control->index(), -1);
  auto indicator = control->indicatorView();
  auto selected = control->selectedSegmentViewsContainerView();
  EXPECT_EQ(indicator->alphaValue(), 0);
  EXPECT_EQ(selected->alphaValue(), 0);
  // The hidden indicator waits on the first slot.
  expectRect(indicator->frame(), {5, 5, 96.667, 30});
  // 150 falls in the second slot. Leaving -1 is the one step that turns the selection visible
  // again.
  clickAt(150);
  EXPECT_EQ(control->index(), 1);
  EXPECT_EQ(indicator->alphaValue(), 1);
  EXPECT_EQ(selected->alphaValue(), 1);
  control->setIndex(-1, false);
  EXPECT_EQ(indicator->alphaValue(), 0);
  EXPECT_EQ(selected->alphaValue(), 0);

  // Any index outside the list falls back to 0 in the constructor. That holds for an empty list
  // too, whereas setSegments() with an empty list gives -1, as the next test shows.
  EXPECT_EQ(appkit::make<SegmentedControl>(Rect{}, three(), 7)->index(), 0);
  EXPECT_EQ(appkit::make<SegmentedControl>(Rect{}, SegmentedControl::Segments{}, 2)->index(), 0);
}

TEST_F(SegmentedControlTest, NewSegmentsStartOverWithoutAnnouncing) {
  auto control = shown(2);
  // Keeps the view alive past the swap so that its missing superview can be checked.
  auto old = control->normalSegmentViews()[0];
  // Two slots share the same 290: each is 145 wide and the second starts at 5 + 145 = 150.
  control->setSegments(fixed({{10, 10}, {10, 10}}));
  EXPECT_EQ(control->index(), 0);
  EXPECT_FALSE(old->superview()) << "the old segments' views leave";
  EXPECT_EQ(control->normalSegmentViewsContainerView()->subviews().size(), 2u);
  expectRect(control->normalSegmentViews()[1]->frame(), {150, 5, 145, 30});

  control->setSegments({});
  EXPECT_EQ(control->index(), -1);
  EXPECT_EQ(control->indicatorView()->alphaValue(), 0);
  EXPECT_TRUE(control->normalSegmentViews().empty());
  // Without segments the click resolves to -1, which is the current index already, so nothing
  // changes and nothing is announced.
  clickAt(150);
  EXPECT_EQ(control->index(), -1);
  EXPECT_TRUE(heard.empty());
}

TEST_F(SegmentedControlTest, NaturalSize) {
  auto control = appkit::make<SegmentedControl>(Rect{}, three());
  control->setIndicatorViewInset(2);
  control->setSegmentPadding(4);
  // (30 + 2 * 2 + 4) * 3 = 114 wide. The height of 14 + 4 = 18 is raised to the minimum of 32.
  EXPECT_EQ(control->intrinsicContentSize(), (appkit::Size{114, 32}));
  control->setSegments(fixed({{5, 40}, {5, 40}}));
  // The width of 5 is raised to 20, so (20 + 4 + 4) * 2 = 56, while 40 + 4 = 44 is above the
  // minimum height.
  EXPECT_EQ(control->intrinsicContentSize(), (appkit::Size{56, 44})) << "width at least 20 a segment";
  control->setSegments({});
  EXPECT_EQ(control->intrinsicContentSize().width, 0);
}

TEST_F(SegmentedControlTest, CornerRadiiShrinkByTheInset) {
  // The inset of 3 replaces the fixture's 5, so the inner radius is 8 - 3 = 5.
  auto control = shown(0, {SegmentedControl::IndicatorViewInset{3}, SegmentedControl::CornerRadius{8}});
  EXPECT_EQ(control->cornerRadius(), 8);
  EXPECT_TRUE(control->layer()->masksToBounds());
  EXPECT_EQ(control->indicatorView()->cornerRadius(), 5);
  EXPECT_EQ(control->indicatorView()->layer()->cornerRadius(), 5);
  EXPECT_EQ(control->indicatorView()->segmentMaskView()->layer()->cornerRadius(), 5);
  for (const auto* views : {&control->normalSegmentViews(), &control->selectedSegmentViews()}) {
    for (const auto& view : *views) EXPECT_EQ(view->layer()->cornerRadius(), 5);
  }
  control->setIndicatorViewInset(1);
  // Computed from the control's own radius again, 8 - 1 = 7, and not from the earlier inner radius
  // of 5.
  EXPECT_EQ(control->indicatorView()->layer()->cornerRadius(), 7);
}

TEST_F(SegmentedControlTest, OptionsApplyInOrderOverTheClearDefaults) {
  auto plain = appkit::make<SegmentedControl>();
  EXPECT_EQ(plain->layer()->backgroundColor(), Color::clear());
  EXPECT_EQ(plain->indicatorViewBackgroundColor(), Color::clear());
  ASSERT_EQ(plain->segments().size(), 3u);
  EXPECT_EQ(plain->index(), 0);

  const Color blue = Color::rgb255(32, 40, 100);
  auto styled = appkit::make<SegmentedControl>(
      Rect{}, three(), 0,
      std::vector<SegmentedControl::Option>{
          SegmentedControl::BackgroundColor{blue}, SegmentedControl::IndicatorViewBackgroundColor{Color::white()},
          SegmentedControl::IndicatorViewBorderWidth{1}, SegmentedControl::IndicatorViewBorderColor{blue},
          SegmentedControl::IndicatorViewBorderWidth{2}});
  EXPECT_EQ(styled->layer()->backgroundColor(), blue);
  EXPECT_EQ(styled->indicatorViewBackgroundColor(), Color::white());
  EXPECT_EQ(styled->indicatorViewBorderWidth(), 2) << "the later option wins";
  EXPECT_EQ(styled->indicatorViewBorderColor(), blue);
}

}  // namespace
}  // namespace vessora
