/*
 * Checks the delayed window call and the edge pinning against a test clock and real layout. Time
 * moves only when a test advances the clock, so the moment just before and the moment of each
 * deadline can both be observed.
 */
#include "ui/controls/views/view_extensions.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

using appkit::LayoutAttribute;

class ViewExtensionsTest : public appkit::test::AppKitTest {};

TEST_F(ViewExtensionsTest, EachCallBringsTheWindowForwardOneSecondAfterIt) {
  // Made but not shown, so only the delayed call can make it visible.
  auto window = appkit::make<appkit::Window>(appkit::Rect{0, 0, 200, 100}, appkit::style::titled);
  auto other = shownWindow();
  auto view = appkit::make<appkit::View>();
  window->contentView()->addSubview(view);

  bringWindowToFrontAfterDelay(view);
  clock_.advance(dispatch::seconds(0.5));
  bringWindowToFrontAfterDelay(view);
  // The clock now stands at 0.99: the call made at 0 is due at 1.0 and the one made at 0.5 is due
  // at 1.5.
  clock_.advance(dispatch::seconds(0.49));
  EXPECT_FALSE(window->isVisible());
  clock_.advance(dispatch::seconds(0.01));
  EXPECT_TRUE(window->isKeyWindow());

  // Takes the key status away again, so that the second call has something visible to do at 1.5.
  other->makeKeyAndOrderFront();
  clock_.advance(dispatch::seconds(0.5));
  EXPECT_TRUE(window->isKeyWindow()) << "the second call acts on its own second";

  // A view that has left its window by then is left alone.
  other->makeKeyAndOrderFront();
  bringWindowToFrontAfterDelay(view);
  view->removeFromSuperview();
  clock_.advance(dispatch::seconds(1));
  EXPECT_TRUE(other->isKeyWindow());
}

TEST_F(ViewExtensionsTest, PinningGivesFourZeroConstraintsHorizontalFirst) {
  auto parent = appkit::make<appkit::View>(appkit::Rect{0, 0, 120, 80});
  // The starting frame differs from the parent's on every side, so the final frame can only come
  // from the constraints.
  auto child = appkit::make<appkit::View>(appkit::Rect{5, 5, 10, 10});
  parent->addSubview(child);

  auto constraints = pinToSuperviewEdges(child);
  ASSERT_EQ(constraints.size(), 4u);
  const LayoutAttribute expected[] = {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top,
                                      LayoutAttribute::bottom};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(constraints[i]->firstAttribute(), expected[i]) << i;
    EXPECT_EQ(constraints[i]->constant(), 0) << i;
    EXPECT_TRUE(constraints[i]->isActive()) << i;
  }
  EXPECT_FALSE(child->translatesAutoresizingMaskIntoConstraints());
  parent->layoutSubtreeIfNeeded();
  EXPECT_EQ(child->frame(), (appkit::Rect{0, 0, 120, 80}));

  // Without a superview there is nothing to pin to, and the result is empty.
  EXPECT_TRUE(pinToSuperviewEdges(appkit::make<appkit::View>()).empty());
}

}  // namespace
}  // namespace vessora
