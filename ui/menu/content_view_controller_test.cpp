/*
 * Builds content controllers from short item lists, lays their root view out and checks the
 * resulting frames, constraints and delegate reports. The content() helper does the building, and
 * inRoot() brings views from different depths into the root's coordinates, where y grows upward.
 * The tests and the controllers they build share one configuration, so a test that needs another
 * list height sets it before it calls content().
 */
#include "ui/menu/content_view_controller.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

// A null height lets the list grow with its rows; a number fixes it.
struct Table : MenuConfiguration {
  std::optional<double> height;
  std::optional<double> listHeight() const override { return height; }
};

// Keeps each report in order, so a test can check both the count and the index.
struct ContentReports : ContentViewControllerDelegate {
  void didSelectItem(const UUID& id, int index) override { seen.emplace_back(id, index); }
  std::vector<std::pair<UUID, int>> seen;
};

class ContentTest : public appkit::test::AppKitTest {
 protected:
  static WindowMenuItem item(std::string title) {
    WindowMenuItem i;
    i.title = std::move(title);
    return i;
  }
  static WindowMenuItem separator() {
    WindowMenuItem i;
    i.isSeparator = true;
    return i;
  }
  std::shared_ptr<ContentViewController> content(std::optional<std::string> title, std::vector<WindowMenuItem> items,
                                                 std::optional<UUID> selected = std::nullopt) {
    auto controller = appkit::make<ContentViewController>(std::move(title), std::move(items), selected, table_);
    auto root = controller->view();
    // As tall as the content asks, as the menu's window makes it.
    root->setFrame({0, 0, 100, root->fittingSize().height});
    // Frames read before this pass would not yet follow the constraints.
    root->layoutSubtreeIfNeeded();
    return controller;
  }
  // Takes the bounds rather than the frame, because a frame is already in the superview's
  // coordinates.
  static appkit::Rect inRoot(const std::shared_ptr<ContentViewController>& c, const appkit::ViewPtr& v) {
    return v->convertRectToView(v->bounds(), c->view().get());
  }

  // The list's own constraints, as the model holds them.
  static bool tiesStackToClipBottom(ContentViewController& c) {
    for (const auto& k : c.stackView()->constraints()) {
      if (k->firstAttribute() == appkit::LayoutAttribute::bottom && k->isActive()) return true;
    }
    return false;
  }
  // Null means that the view itself holds no active height constraint.
  static appkit::ConstraintPtr heightOf(appkit::View& view) {
    for (const auto& k : view.constraints()) {
      if (k->firstAttribute() == appkit::LayoutAttribute::height && k->isActive()) return k;
    }
    return nullptr;
  }

  std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

TEST_F(ContentTest, ListStartsAtTheTopOrEightBelowTheTitle) {
  auto plain = content(std::nullopt, {item("One"), item("Two")});
  EXPECT_FALSE(plain->headerLabel());
  // The upper edge is maxY here, so equality leaves no gap above the list.
  EXPECT_EQ(inRoot(plain, plain->scrollView()).maxY(), plain->view()->frame().height());
  EXPECT_EQ(plain->view()->frame().height(), 60) << "two rows of 30";

  auto titled = content("Protocol", {item("One")});
  ASSERT_TRUE(titled->headerLabel());
  EXPECT_EQ(titled->headerLabel()->stringValue(), "Protocol");
  EXPECT_EQ(titled->headerLabel()->font(), table_->titleFont());
  EXPECT_EQ(inRoot(titled, titled->headerLabel()).minX(), 10) << "left content inset";
  // The gap runs from the list's upper edge to the title's lower edge.
  EXPECT_EQ(inRoot(titled, titled->headerLabel()).minY() - inRoot(titled, titled->scrollView()).maxY(), 8);
}

TEST_F(ContentTest, ScrollingOnlyWithAFixedListHeight) {
  auto grows = content(std::nullopt, {item("One"), item("Two"), item("Three")});
  EXPECT_FALSE(grows->scrollView()->hasVerticalScroller());
  EXPECT_FALSE(grows->scrollView()->isScrollingEnabled);
  EXPECT_TRUE(tiesStackToClipBottom(*grows)) << "the list is as tall as its rows";
  EXPECT_FALSE(heightOf(*grows->scrollView()));

  // Less than the 90 that three rows of 30 need, so the list has something to scroll.
  table_->height = 45;
  auto fixed = content(std::nullopt, {item("One"), item("Two"), item("Three")});
  EXPECT_TRUE(fixed->scrollView()->hasVerticalScroller());
  EXPECT_TRUE(fixed->scrollView()->isScrollingEnabled);
  EXPECT_FALSE(tiesStackToClipBottom(*fixed));
  ASSERT_TRUE(heightOf(*fixed->scrollView()));
  EXPECT_EQ(heightOf(*fixed->scrollView())->constant(), 45);
}

TEST_F(ContentTest, SeparatorsAreInsetLinesAndRowsReportTheirItemPosition) {
  auto items = std::vector{item("IKEv2"), separator(), item("OpenVPN")};
  // Taken before the list is handed over, to compare with the id reported later.
  const UUID chosen = items[2].id;
  auto controller = content(std::nullopt, items);
  auto reports = std::make_shared<ContentReports>();
  controller->setDelegate(reports);
  ASSERT_EQ(controller->menuElements().size(), 3u);
  const auto line = controller->menuElements()[1];
  // A failed cast is how these tests tell a separator from a row.
  EXPECT_FALSE(std::dynamic_pointer_cast<MenuElement>(line));
  EXPECT_EQ(line->frame().size, (appkit::Size{100 - 32, 9}));
  EXPECT_EQ(line->subviews().front()->layer()->backgroundColor(), table_->separatorColor());

  const auto& rows = controller->menuElements();
  EXPECT_GT(inRoot(controller, rows[0]).minY(), inRoot(controller, rows[2]).maxY()) << "items run top to bottom";
  auto third = std::dynamic_pointer_cast<MenuElement>(controller->menuElements()[2]);
  ASSERT_TRUE(third);
  // Calls the controller directly, so the delay between a click and its action plays no part.
  controller->menuElementClicked(*third);
  ASSERT_EQ(reports->seen.size(), 1u);
  EXPECT_EQ(reports->seen[0].first, chosen);
  // OpenVPN is the second row but the third item, hence 2 and not 1.
  EXPECT_EQ(reports->seen[0].second, 2) << "separators count";
}

TEST_F(ContentTest, EveryItemWithTheSelectedIdIsDrawnSelected) {
  auto first = item("A");
  auto twin = item("B");
  // Selection goes by id, so a shared id marks both rows.
  twin.id = first.id;
  auto controller = content(std::nullopt, {first, twin, item("C")}, first.id);
  std::vector<double> strokes;
  for (const auto& view : controller->menuElements()) {
    // The unchecked cast holds because this list has no separators.
    strokes.push_back(std::static_pointer_cast<MenuElement>(view)->checkmark()->checkmarkLayer()->strokeEnd());
  }
  EXPECT_EQ(strokes, (std::vector<double>{1, 1, 0}));

  auto only = content(std::nullopt, {separator(), separator()});
  for (const auto& view : only->menuElements()) EXPECT_FALSE(std::dynamic_pointer_cast<MenuElement>(view));
}

}  // namespace
}  // namespace vessora
