/*
 * Checks the popup window's look, how it wraps any content in one rounded background, and the path
 * that background draws. The fixture builds a borderless window over the default configuration.
 * Its body() asks the base class for the content view, so a test can tell the view really
 * installed from the one handed in. One test draws the background without a window, into a
 * graphics context that records its operations, and reads the path back.
 */
#include "ui/menu/window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/appkit/test_support.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/graphics_context.h"
#include "ui/menu/configuration.h"
#include "ui/menu/rounded_rectangle_view.h"

namespace vessora {
namespace {

using appkit::Rect;

// A configuration without a shadow, which shows that the window takes its shadow from the style it
// is given.
struct Plain : MenuConfiguration {
  bool hasShadow() const override { return false; }
  double cornerRadius() const override { return 8.0; }
};

class MenuWindowTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<const MenuConfiguration> table_ = std::make_shared<MenuConfiguration>();
  // Declared after table_, because members are initialised in order and the window is built from
  // the table.
  std::shared_ptr<Window> window_ = appkit::make<Window>(Rect{}, appkit::style::borderless, table_);

  // The view the window really shows, under whatever content it was given.
  appkit::ViewPtr body() const { return window_->appkit::Window::contentView(); }
  // Counts the constraints of both the content and the body, since a pin between the two may be
  // held by either view.
  size_t activeConstraintCount(const appkit::ViewPtr& view) const {
    return view->constraints().size() + body()->constraints().size();
  }
};

TEST_F(MenuWindowTest, IsClearAndShadowedAsTheStyleSays) {
  EXPECT_FALSE(window_->isOpaque());
  EXPECT_EQ(window_->backgroundColor(), quartz::Color::clear());
  EXPECT_TRUE(window_->hasShadow());
  auto plain = appkit::make<Window>(Rect{}, appkit::style::borderless, std::make_shared<Plain>());
  EXPECT_FALSE(plain->hasShadow());
  EXPECT_EQ(window_->frameRectForContentRect({1, 2, 30, 40}), (Rect{1, 2, 30, 40}));
}

TEST_F(MenuWindowTest, KeepsOneRoundedBackgroundForEveryContent) {
  auto first = appkit::make<appkit::View>(Rect{0, 0, 120, 90});
  window_->setContentView(first);
  auto background = std::dynamic_pointer_cast<RoundedRectangleView>(body());
  ASSERT_TRUE(background);
  EXPECT_EQ(window_->contentView(), first) << "the content, never the background";
  EXPECT_EQ(first->superview(), background);
  EXPECT_FALSE(first->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(first->layer()->cornerRadius(), 5.0);
  EXPECT_TRUE(first->layer()->masksToBounds());

  // Counted after the first set, so a second set of pins for the same view would show up as a
  // higher number.
  const size_t pinned = activeConstraintCount(first);
  window_->setContentView(first);
  EXPECT_EQ(activeConstraintCount(first), pinned) << "the same content again adds no constraints";
  window_->setContentView(nullptr);
  EXPECT_EQ(window_->contentView(), first) << "null keeps the content";

  auto second = appkit::make<appkit::View>();
  window_->setContentView(second);
  EXPECT_EQ(body(), background);
  EXPECT_EQ(background->subviews(), std::vector<appkit::ViewPtr>{second});
  EXPECT_FALSE(first->superview());
  EXPECT_EQ(window_->contentView(), second);

  // The second content began with an empty frame, so it can match this size only through its pins.
  window_->setFrame({0, 0, 160, 70});
  window_->updateIfNeeded();
  EXPECT_EQ(second->frame(), (Rect{0, 0, 160, 70})) << "pinned to all four edges";
}

TEST_F(MenuWindowTest, AControllersViewBecomesTheContentInsideTheBackground) {
  auto controller = appkit::make<appkit::ViewController>();
  auto view = appkit::make<appkit::View>(Rect{0, 0, 100, 60});
  controller->setView(view);
  window_->setContentViewController(controller);
  EXPECT_EQ(window_->contentView(), view);
  EXPECT_TRUE(std::dynamic_pointer_cast<RoundedRectangleView>(body()));
  EXPECT_EQ(view->superview(), body());
}

TEST_F(MenuWindowTest, BackgroundFillsWithTheMenuColourRoundingOnlyItsBottomCorners) {
  auto background = appkit::make<RoundedRectangleView>(Rect{0, 0, 200, 100}, table_);
  auto filled = [&](Rect frame) {
    background->setFrame(frame);
    quartz::GraphicsContext context(frame.size);
    background->draw(context, background->bounds());
    EXPECT_EQ(context.operations().size(), 1u);
    return context.operations().front();
  };
  const auto fill = filled({0, 0, 200, 100});
  EXPECT_EQ(fill.color, quartz::Color::rgb255(32, 40, 100));
  EXPECT_EQ(fill.fillRule, quartz::FillRule::nonZero);
  // True when a straight line of the path ends exactly at p. A square corner is such an end point.
  // At a rounded one the lines stop a radius short: with radius 5, the corner at (0, 0) gives ends
  // at (0, 5) and, on the bottom edge, (195, 0) for the corner at (200, 0).
  auto reaches = [](const quartz::Path& path, quartz::Point p) {
    return std::ranges::any_of(path.elements(), [&](const auto& e) {
      return e.type == quartz::Path::Element::Type::lineTo && e.points[0] == p;
    });
  };
  EXPECT_TRUE(reaches(fill.path, {200, 100}));
  EXPECT_TRUE(reaches(fill.path, {0, 100}));
  EXPECT_FALSE(reaches(fill.path, {0, 0}));
  EXPECT_TRUE(reaches(fill.path, {0, 5})) << "rounded by the menu's corner radius";
  EXPECT_TRUE(reaches(fill.path, {195, 0}));

  // The pending redraw is cleared first, otherwise the flag seen after the resize could be left
  // over from earlier.
  background->displayIfNeeded();
  ASSERT_FALSE(background->needsDisplay());
  background->setFrame({0, 0, 300, 80});
  EXPECT_TRUE(background->needsDisplay()) << "a new size is redrawn";
  EXPECT_TRUE(reaches(filled({0, 0, 300, 80}).path, {300, 80}));
}

}  // namespace
}  // namespace vessora
