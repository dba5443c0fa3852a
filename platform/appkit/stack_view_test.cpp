/*
 * Lays out real view trees and compares the resulting frames with sums done by hand. The
 * horizontal test covers hugging, centring and the hiding of a view; the vertical one covers equal
 * spacing with a height given from outside and with none.
 */
#include "platform/appkit/stack_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora::appkit {
namespace {

using test::Sized;

TEST(StackViewTest, HorizontalLineHugsItsContentAndDropsHiddenViews) {
  auto root = make<View>(Rect{0, 0, 400, 100});
  auto image = make<Sized>(Size{24, 24});
  auto title = make<Sized>(Size{60, 20});
  auto check = make<Sized>(Size{10, 10});
  auto stack = StackView::withViews({image, title, check});
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(stack);
  // Only the leading and top edges are tied, so the size has to come from the content.
  LayoutConstraint::activate({stack->leadingAnchor().equalTo(root->leadingAnchor(), 10),
                              stack->topAnchor().equalTo(root->topAnchor())});
  root->layoutSubtreeIfNeeded();
  // The tallest view gives the height of 24, and with y running up in the root the stack starts at
  // 100 - 24 = 76.
  EXPECT_EQ(stack->frame(), (Rect{10, 76, 24 + 8 + 60 + 8 + 10, 24}));
  EXPECT_EQ(image->frame(), (Rect{0, 0, 24, 24}));
  // x is 24 + 8, y is (24 - 20) / 2.
  EXPECT_EQ(title->frame(), (Rect{32, 2, 60, 20})) << "centred across the axis";
  EXPECT_EQ(check->frame().origin.x, 100);

  // No stack setter is called here; the next layout pass has to notice the change itself.
  image->setHidden(true);
  root->layoutSubtreeIfNeeded();
  EXPECT_EQ(title->frame().origin.x, 0);
  // The gap beside the hidden image goes with it, leaving a single one of 8.
  EXPECT_EQ(stack->frame().size.width, 60 + 8 + 10);
  EXPECT_EQ(stack->arrangedSubviews().size(), 3u);
}

TEST(StackViewTest, VerticalEqualSpacingSharesTheSpareRoom) {
  auto root = make<View>(Rect{0, 0, 100, 100});
  std::vector<ViewPtr> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(make<Sized>(Size{100, 20}));
  auto stack = StackView::withViews(rows);
  // Also turns the alignment to centerX.
  stack->setOrientation(Orientation::vertical);
  stack->setDistribution(StackDistribution::equalSpacing);
  // The spacing is the least length of a gap here, so 0 lets the gaps close fully.
  stack->setSpacing(0);
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(stack);
  LayoutConstraint::activate({stack->leadingAnchor().equalTo(root->leadingAnchor()),
                              stack->trailingAnchor().equalTo(root->trailingAnchor()),
                              stack->topAnchor().equalTo(root->topAnchor()),
                              stack->bottomAnchor().equalTo(root->bottomAnchor())});
  root->layoutSubtreeIfNeeded();
  // 100 - 3 * 20 = 40 spare, two equal gaps; y up inside the stack.
  EXPECT_EQ(rows[0]->frame().origin.y, 80);
  EXPECT_EQ(rows[1]->frame().origin.y, 40);
  EXPECT_EQ(rows[2]->frame().origin.y, 0);

  // Without a height from outside, the stack is as tall as its rows.
  auto loose = StackView::withViews({make<Sized>(Size{50, 20}), make<Sized>(Size{50, 30})});
  loose->setOrientation(Orientation::vertical);
  loose->setDistribution(StackDistribution::equalSpacing);
  loose->setSpacing(0);
  loose->layoutSubtreeIfNeeded();
  // The heights add up, 20 + 30, while the width is that of the widest row.
  EXPECT_EQ(loose->fittingSize(), (Size{50, 50}));
}

}  // namespace
}  // namespace vessora::appkit
