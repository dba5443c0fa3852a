/*
 * Builds small view trees, lays them out and compares the resulting frames with values worked out
 * by hand. Most cases follow one path: make a fixed-size root and children whose frames are left
 * to the solver, activate constraints, lay out, check, then change one input and lay out again.
 * Expected y values are given in the superview's own direction, so with an unflipped superview
 * they count up from its bottom edge. Later cases cover masks, contradicting constraints, windows
 * laid out from the main queue, and the reuse of earlier solves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/test_support.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/base/diagnostics.h"

namespace vessora::appkit {
namespace {

using test::Sized;

// The two kinds of root differ only in `isFlipped`, so the same constraints give the same solve
// and just the conversion of y in `Pass::frames` changes.
ViewPtr container(Size size, bool flipped = false) {
  class Flipped : public View {
   public:
    bool isFlipped() const override { return true; }
  };
  ViewPtr v = flipped ? ViewPtr(make<Flipped>()) : make<View>();
  v->setFrame({0, 0, size.width, size.height});
  return v;
}

ViewPtr child(const ViewPtr& parent) {
  auto v = make<View>();
  // With the flag left on, `placeByFrameOrStay` would hold the view to its current frame at
  // required priority, and constraints asking for another size or place would contradict it. With
  // it off, the frame is only a weak wish.
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(v);
  return v;
}

TEST(LayoutTest, PinnedEdgesGiveFramesInTheSuperviewsCoordinates) {
  for (bool flipped : {false, true}) {
    auto root = container({300, 400}, flipped);
    auto bar = child(root);
    auto content = child(root);
    auto height = bar->heightAnchor().equalToConstant(50);
    LayoutConstraint::activate({
        height,
        bar->leadingAnchor().equalTo(root->leadingAnchor()),
        bar->trailingAnchor().equalTo(root->trailingAnchor()),
        bar->topAnchor().equalTo(root->topAnchor()),
        content->topAnchor().equalTo(bar->bottomAnchor()),
        content->leadingAnchor().equalTo(root->leadingAnchor(), 10),
        content->trailingAnchor().equalTo(root->trailingAnchor(), -10),
        content->bottomAnchor().equalTo(root->bottomAnchor()),
    });
    root->layoutSubtreeIfNeeded();
    // Visually the bar is on top in both cases; only y's direction differs.
    EXPECT_EQ(bar->frame(), (Rect{0, flipped ? 0.0 : 350.0, 300, 50})) << flipped;
    // The content spans 50 to 400 from the top, so it is 350 high. Flipped, y is 50; unflipped, it
    // is 400 - 50 - 350 = 0. Exact comparison of doubles works because the solved values are
    // rounded to six decimals.
    EXPECT_EQ(content->frame(), (Rect{10, flipped ? 50.0 : 0.0, 280, 350})) << flipped;

    // Changing a constant lays the tree out again.
    height->setConstant(0);
    // Either view may carry the flag: `anyNeedsLayout` searches the whole tree, so one flagged
    // view is enough to start a round.
    EXPECT_TRUE(root->needsLayout() || bar->needsLayout());
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(bar->frame().size.height, 0);
    // With the bar at height 0 the content fills all 400, so y is 0 in both directions.
    EXPECT_EQ(content->frame(), (Rect{10, 0, 280, 400})) << flipped;
  }
}

TEST(LayoutTest, CentredAndMultipliedConstraints) {
  auto root = container({300, 400});
  auto loader = child(root);
  auto square = child(root);
  LayoutConstraint::activate({
      loader->centerXAnchor().equalTo(root->centerXAnchor()),
      loader->centerYAnchor().equalTo(root->centerYAnchor()),
      loader->widthAnchor().equalToConstant(120),
      loader->heightAnchor().equalToConstant(120),
      square->widthAnchor().equalTo(root->widthAnchor(), 0.5, 0),
      square->heightAnchor().equalTo(square->widthAnchor(), 1.0, 0),
      square->leadingAnchor().equalTo(root->leadingAnchor()),
      square->bottomAnchor().equalTo(root->bottomAnchor()),
  });
  root->layoutSubtreeIfNeeded();
  // x is (300 - 120) / 2 = 90 and y is (400 - 120) / 2 = 140. Being centred, the view has the same
  // y whichever way the axis runs.
  EXPECT_EQ(loader->frame(), (Rect{90, 140, 120, 120}));
  // Width is 300 * 0.5 = 150 and height follows it. A multiplier other than 1 makes positions
  // relative to the common ancestor, but widths and heights are not positions and are scaled as
  // they are.
  EXPECT_EQ(square->frame(), (Rect{0, 0, 150, 150}));
}

TEST(LayoutTest, InequalitiesHuggingAndCompression) {
  auto root = container({200, 100});
  auto label = make<Sized>(Size{80, 20});
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(label);
  // Leading pinned, trailing only bounded: the label keeps its natural width.
  LayoutConstraint::activate({
      label->leadingAnchor().equalTo(root->leadingAnchor(), 10),
      label->trailingAnchor().lessThanOrEqualTo(root->trailingAnchor()),
      label->topAnchor().equalTo(root->topAnchor()),
  });
  root->layoutSubtreeIfNeeded();
  // Hugging and resistance both ask for 80 x 20, and nothing opposes them: trailing ends at 90,
  // inside the limit of 200. From the top edge, y is 100 - 0 - 20 = 80.
  EXPECT_EQ(label->frame(), (Rect{10, 80, 80, 20}));

  // Too little room: the required bound wins over compression resistance.
  root->setFrameSize({50, 100});
  root->layoutSubtreeIfNeeded();
  // Leading stays at 10 and trailing may not pass 50, which leaves 40 of the wished 80.
  EXPECT_EQ(label->frame().size.width, 40);

  // A stretching wish stronger than hugging widens it.
  root->setFrameSize({200, 100});
  auto stretch = label->trailingAnchor().equalTo(root->trailingAnchor());
  stretch->setPriority(300);
  stretch->setActive(true);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(label->frame().size.width, 190);
  // The label is now 190 wide, but its current frame counts only at `stayPriority`, so hugging
  // brings it back to 80.
  stretch->setActive(false);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(label->frame().size.width, 80);
}

TEST(LayoutTest, LayoutHookRunsAfterFramesAndMayAskForAnotherPass) {
  class Counting : public View {
   public:
    void layout() override {
      View::layout();
      ++passes;
      // `layoutTree` applies the solved frames before it calls any `layout`, so the hook already
      // sees the new width.
      seenWidth = frame().size.width;
    }
    int passes = 0;
    double seenWidth = 0;
  };
  auto root = container({300, 100});
  auto v = make<Counting>();
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(v);
  auto width = v->widthAnchor().equalToConstant(100);
  LayoutConstraint::activate({width, v->leadingAnchor().equalTo(root->leadingAnchor())});
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(v->seenWidth, 100);
  // The count so far is the baseline, not a fixed number, because one call may run several rounds.
  // With no view flagged, the loop in `layoutTree` ends before its first round and the hook stays
  // silent.
  const int passes = v->passes;
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(v->passes, passes) << "nothing changed, nothing to lay out";
  width->setConstant(150);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(v->seenWidth, 150);
}

TEST(LayoutTest, FixedFrameSubtreesSolveAloneOnlyWhenNothingReachesOut) {
  // Two fixed-frame boxes side by side, each with a child inside; the
  // second box's child is pinned to a view outside its box.
  auto root = container({300, 100});
  // This box becomes an island: its child is joined only to the box itself, whose frame is fixed.
  // The box still takes part in the root's solve because constraints name it, while its child is
  // solved in a separate pass.
  auto closed = make<View>(Rect{0, 0, 100, 100});
  auto open = make<View>(Rect{100, 0, 100, 100});
  root->addSubview(closed);
  root->addSubview(open);
  auto marker = child(root);
  auto inner = child(closed);
  // The link from this child to `marker` crosses the edge of `open`, so `isIsland` refuses the box
  // and its subtree stays in the root's solve. On its own, the pass would have no variables for
  // `marker`, and `addConstraint` would skip the constraint.
  auto reaching = child(open);
  LayoutConstraint::activate({
      marker->leadingAnchor().equalTo(root->leadingAnchor(), 250),
      marker->widthAnchor().equalToConstant(10),
      marker->topAnchor().equalTo(root->topAnchor()),
      marker->heightAnchor().equalToConstant(10),
      inner->leadingAnchor().equalTo(closed->leadingAnchor(), 5),
      inner->trailingAnchor().equalTo(closed->trailingAnchor(), -5),
      inner->topAnchor().equalTo(closed->topAnchor()),
      inner->heightAnchor().equalToConstant(20),
      reaching->leadingAnchor().equalTo(open->leadingAnchor()),
      reaching->trailingAnchor().equalTo(marker->leadingAnchor()),
      reaching->topAnchor().equalTo(open->topAnchor()),
      reaching->heightAnchor().equalToConstant(20),
  });
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(inner->frame(), (Rect{5, 80, 90, 20}));
  // The box starts at 100 and the marker at 250, so the child is 150 wide and runs past the box's
  // own width of 100.
  EXPECT_EQ(reaching->frame(), (Rect{0, 80, 150, 20})) << "solved with the view outside its box";
  EXPECT_EQ(closed->frame(), (Rect{0, 0, 100, 100}));
}

TEST(LayoutTest, AutoresizingMasksShareTheSuperviewsGrowth) {
  using namespace autoresizing;
  struct Case {
    AutoresizingMask mask;
    Rect expected;
  };
  // A 100 x 100 superview with a child at {30, 25, 40, 25} grows to 200 x 150.
  const Case cases[] = {
      {none, {30, 25, 40, 25}},
      {widthSizable, {30, 25, 140, 25}},
      {minXMargin | maxXMargin, {80, 25, 40, 25}},  // margins 30 and 30 share 100
      {minYMargin | heightSizable, {30, 50, 40, 50}},  // 25 and 25 share 50; the top margin stays
      {maxXMargin | maxYMargin, {30, 25, 40, 25}},
  };
  for (const Case& c : cases) {
    auto parent = container({100, 100});
    auto v = make<View>(Rect{30, 25, 40, 25});
    v->setAutoresizingMask(c.mask);
    parent->addSubview(v);
    // No layout call follows: resizing the parent must move the child at once. In the cases where
    // two parts are flexible they are equally large, so each takes half of the growth, as in x =
    // 30 + 100 / 2 = 80.
    parent->setFrameSize({200, 150});
    EXPECT_EQ(v->frame(), c.expected) << "mask " << c.mask;
  }
  auto parent = container({100, 100});
  parent->setAutoresizesSubviews(false);
  auto v = make<View>(Rect{30, 25, 40, 25});
  v->setAutoresizingMask(widthSizable);
  parent->addSubview(v);
  parent->setFrameSize({200, 150});
  // With the switch off, the width stays 40, where the same mask gave 140 above.
  EXPECT_EQ(v->frame().size.width, 40);
}

TEST(LayoutTest, ContradictingRequiredConstraintIsLeftOutAndReported) {
  struct Case {
    LayoutRelation relation;
    double constant;
    LayoutPriority priority;
    bool reported;
  };
  // Against a required width of 100; only a required loser is worth a line.
  const Case cases[] = {
      {LayoutRelation::equal, 200, priority::required, true},
      {LayoutRelation::greaterThanOrEqual, 150, priority::required, true},
      {LayoutRelation::equal, 200, 999, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
      lines.push_back(std::string(subsystem) + ": " + std::string(text));
    });
    auto root = container({300, 100});
    auto v = child(root);
    auto contradicting = LayoutConstraint::make(v, LayoutAttribute::width, c.relation, nullptr,
                                                LayoutAttribute::none, 1, c.constant);
    contradicting->setPriority(c.priority);
    contradicting->setIdentifier("too-wide");
    // The width of 100 stands ahead of its rival in the list, and it is the one expected to hold
    // in each case.
    LayoutConstraint::activate({v->widthAnchor().equalToConstant(100), contradicting,
                                v->leadingAnchor().equalTo(root->leadingAnchor()),
                                v->topAnchor().equalTo(root->topAnchor()),
                                v->heightAnchor().equalToConstant(10)});
    root->layoutSubtreeIfNeeded();
    // The sink refers to `lines`, which dies with this turn of the loop, so it is removed first.
    // Doing it before the checks also covers the early return of a failed ASSERT.
    diagnostics::setSink({});
    EXPECT_EQ(v->frame().size.width, 100);
    if (c.reported) {
      // Each run of the solver would report the constraint again, so a single line also shows that
      // it was solved once. The ASSERT guards the reads of `lines[0]` below.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("layout: "), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("\"too-wide\" width"), std::string::npos) << lines[0];
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
  }
}

class WindowLayoutTest : public test::AppKitTest {};

TEST_F(WindowLayoutTest, WindowsLayOutOnTheMainQueueAfterAChange) {
  auto w = shownWindow({0, 0, 300, 400}, style::borderless);
  auto v = child(w->contentView());
  auto top = v->topAnchor().equalTo(w->contentView()->topAnchor(), 10);
  LayoutConstraint::activate({top, v->leadingAnchor().equalTo(w->contentView()->leadingAnchor()),
                              v->widthAnchor().equalToConstant(20), v->heightAnchor().equalToConstant(20)});
  clock_.runUntilIdle();
  // 400 - 10 - 20 = 370; with the constant at 30 below it becomes 350.
  EXPECT_EQ(v->frame(), (Rect{0, 370, 20, 20}));
  top->setConstant(30);
  EXPECT_EQ(v->frame().origin.y, 370) << "not before the main queue runs";
  clock_.runUntilIdle();
  EXPECT_EQ(v->frame().origin.y, 350);
}

TEST(LayoutTest, LayingOutAgainFollowsEveryChangeOfWhatTheSolveReads) {
  // A pass with nothing new reuses the last solve; each change below must
  // still reach the frames, even one nobody announced.
  class Measured : public View {
   public:
    // Returns a plain field, so a test can change the size without the view being told.
    // `Pass::inputs` asks for it again on each pass, which is how the change is noticed.
    Size intrinsicContentSize() const override { return size; }
    Size size{40, 12};
  };
  auto root = container({300, 200});
  auto pinned = make<View>(Rect{10, 150, 50, 20});
  root->addSubview(pinned);
  auto label = make<Measured>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(label);
  auto gap = label->leadingAnchor().equalTo(pinned->trailingAnchor(), 8);
  LayoutConstraint::activate({gap, label->topAnchor().equalTo(root->topAnchor(), 5)});
  root->layoutSubtreeIfNeeded();
  // x is 10 + 50 + 8 = 68, and y is 200 - 5 - 12 = 183.
  ASSERT_EQ(label->frame(), (Rect{68, 183, 40, 12}));

  struct Case {
    const char* change;
    std::function<void()> apply;
    Rect expected;
  };
  // The changes add up, so the order matters: the moved view gives 30 + 50 + 8 = 88 with the 90 x
  // 16 text set just before, and the constant of 2 then gives 82.
  for (const Case& c : {
           Case{"nothing", [] {}, {68, 183, 40, 12}},
           Case{"the frame set by hand", [&] { label->setFrame({0, 0, 5, 5}); }, {68, 183, 40, 12}},
           Case{"the text measured anew", [&] { label->size = {90, 16}; }, {68, 179, 90, 16}},
           Case{"a pinned view moved", [&] { pinned->setFrameOrigin({30, 150}); }, {88, 179, 90, 16}},
           Case{"a constant", [&] { gap->setConstant(2); }, {82, 179, 90, 16}},
           Case{"a weaker resistance and a new limit", [&] {
                  label->setContentCompressionResistancePriority(priority::fittingSizeCompression, Orientation::horizontal);
                  LayoutConstraint::activate({label->widthAnchor().lessThanOrEqualToConstant(60)});
                }, {82, 179, 60, 16}},
       }) {
    c.apply();
    // Starts a round even where the change itself flagged nothing. Whether the solver then runs
    // depends on the inputs alone.
    root->setNeedsLayout(true);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(label->frame(), c.expected) << c.change;
  }
}

TEST(LayoutTest, AStateShownBeforeIsLaidOutAsItWasAndAChangeInBetweenStillCounts) {
  // A panel's text goes back and forth between sizes; solves are kept for
  // the sizes shown before, and one must never stand in for another.
  class Measured : public View {
   public:
    Size intrinsicContentSize() const override { return size; }
    Size size{40, 12};
  };
  auto root = container({300, 200});
  auto pinned = make<View>(Rect{10, 150, 50, 20});
  root->addSubview(pinned);
  auto label = make<Measured>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(label);
  // Hangs on the label's right and bottom edges, so frames kept from another text size would show
  // here too: x is 68 + 40 + 4 = 112 and y is 200 - 17 - 10 = 173.
  auto after = make<View>();
  after->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(after);
  LayoutConstraint::activate({label->leadingAnchor().equalTo(pinned->trailingAnchor(), 8),
                              label->topAnchor().equalTo(root->topAnchor(), 5),
                              after->leadingAnchor().equalTo(label->trailingAnchor(), 4),
                              after->topAnchor().equalTo(label->bottomAnchor()),
                              after->widthAnchor().equalToConstant(10), after->heightAnchor().equalToConstant(10)});
  struct Step {
    const char* what;
    std::function<void()> apply;
    Rect label, after;
  };
  // The inputs hold the current frames as well as the sizes, so the steps depend on their order.
  // "long again" starts from the short frames, just as "long" did, and can reuse that solve. Once
  // `pinned` has moved, its new frame keeps the solves made before from matching.
  for (const Step& step : {
           Step{"short", [&] { label->size = {40, 12}; }, {68, 183, 40, 12}, {112, 173, 10, 10}},
           Step{"long", [&] { label->size = {90, 16}; }, {68, 179, 90, 16}, {162, 169, 10, 10}},
           Step{"short again", [&] { label->size = {40, 12}; }, {68, 183, 40, 12}, {112, 173, 10, 10}},
           Step{"long again", [&] { label->size = {90, 16}; }, {68, 179, 90, 16}, {162, 169, 10, 10}},
           Step{"long, moved", [&] { pinned->setFrameOrigin({30, 150}); }, {88, 179, 90, 16}, {182, 169, 10, 10}},
           Step{"short, moved", [&] { label->size = {40, 12}; }, {88, 183, 40, 12}, {132, 173, 10, 10}},
           Step{"a third size", [&] { label->size = {60, 14}; }, {88, 181, 60, 14}, {152, 171, 10, 10}},
           Step{"short, moved, again", [&] { label->size = {40, 12}; }, {88, 183, 40, 12}, {132, 173, 10, 10}},
       }) {
    step.apply();
    root->setNeedsLayout(true);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(label->frame(), step.label) << step.what;
    EXPECT_EQ(after->frame(), step.after) << step.what;
  }
}

}  // namespace
}  // namespace vessora::appkit
