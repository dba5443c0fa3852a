/*
 * Runs a three-item menu against a real host window: where it opens, how it ends and what its
 * delegate hears. Events go through the windows, so the menu's handling of outside clicks and of
 * lost key status is tested together with its rows. Choices, dismissals and item actions are
 * recorded separately, because an opening must give one report even when several causes to close
 * arrive. Tests advance the clock to let fades and delayed row actions finish.
 */
#include "ui/menu/menu.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/base/diagnostics.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

using appkit::EventType;

// Stands in for a control in the host window and counts the clicks that reach it. Being flipped,
// it also shows that placement works for a target whose own y axis runs downwards.
class Flipped : public appkit::View {
 public:
  using View::View;
  bool isFlipped() const override { return true; }
  void mouseDown(const appkit::Event&) override { ++clicks; }
  int clicks = 0;
};

// The flag tells the two endings apart: a choice arrives as its index with false, a dismissal as 0
// with true.
struct Reports : MenuDelegate {
  void menuDidSelectItemAt(Menu&, int index, bool closed) override { seen.emplace_back(index, closed); }
  std::vector<std::pair<int, bool>> seen;
};

// Tests change these fields between openings; the menu uses the new values at its next show.
struct Offset : MenuConfiguration {
  bool below = true;
  double offset = 0;
  bool opensBelowTarget() const override { return below; }
  double verticalOffset() const override { return offset; }
};

class MenuTest : public appkit::test::AppKitTest {
 protected:
  MenuTest() {
    host_->contentView()->addSubview(target_);
    host_->contentView()->addSubview(elsewhere_);
    for (const char* title : {"IKEv2", "OpenVPN", "WireGuard"}) {
      WindowMenuItem item;
      item.title = title;
      // Each action records its own title, so a test can see which item ran and how often.
      item.action = [this, title] { actions_.push_back(title); };
      menu_->append(item);
    }
    menu_->setDelegate(reports_);
  }
  void advance(double seconds) {
    clock_.advance(dispatch::seconds(seconds));
    clock_.runUntilIdle();
  }
  bool isChild(const std::shared_ptr<appkit::Window>& w) const {
    const auto& children = host_->childWindows();
    return std::ranges::find(children, w) != children.end();
  }

  // With the target at 50, 200 in this window, its screen position is x 150 and y from 500 to 530.
  // The placements expected below follow from these numbers.
  std::shared_ptr<appkit::Window> host_ = shownWindow({100, 300, 400, 300});
  std::shared_ptr<Flipped> target_ = appkit::make<Flipped>(appkit::Rect{50, 200, 120, 30});
  std::shared_ptr<Flipped> elsewhere_ = appkit::make<Flipped>(appkit::Rect{250, 20, 100, 30});
  std::shared_ptr<Offset> table_ = std::make_shared<Offset>();
  std::shared_ptr<Menu> menu_ = std::make_shared<Menu>(std::nullopt, std::vector<WindowMenuItem>{}, table_);
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::vector<std::string> actions_;
};

TEST_F(MenuTest, OpensUnderTheTargetOnceAndReportsAChoiceAtOnce) {
  menu_->show(target_, true);
  auto window = menu_->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(isChild(window));
  const auto frame = window->frame();
  EXPECT_EQ(frame.origin.x, 150);
  EXPECT_EQ(frame.maxY(), 500) << "the menu's top edge lies on the target's bottom edge";
  EXPECT_EQ(frame.size.width, 120) << "as wide as the target";
  EXPECT_EQ(window->alphaValue(), 1.0);
  EXPECT_TRUE(window->hasShadow());

  // Had the second show placed the menu again, its x would now be 160.
  target_->setFrameOrigin({60, 200});
  menu_->show(target_, true);
  EXPECT_EQ(menu_->window(), window);
  EXPECT_EQ(window->frame(), frame) << "a second show changes nothing, not even the position";

  const auto id = menu_->items()[2].id;
  // The clock has not moved when the report is checked, so it was made within this call. The
  // window stays until the fade has run.
  menu_->didSelectItem(id, 2);
  EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{2, false}})) << "before the fade ends";
  EXPECT_EQ(menu_->selectedId(), id);
  EXPECT_TRUE(menu_->window());
  advance(0.2);
  EXPECT_FALSE(menu_->window());
  EXPECT_FALSE(isChild(window));
  EXPECT_FALSE(window->isVisible());
}

// Opened the way an owner opens it, the window takes the height of its
// rows, lists them from the top down and turns a click into a choice.
TEST_F(MenuTest, ShowSizesTheWindowToItsRowsAndAClickedRowIsChosen) {
  std::vector<std::string> layoutLines;
  // Collects whatever is logged while the window is laid out, so an empty list means that no
  // constraint conflict was reported.
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) {
    layoutLines.emplace_back(text);
  });
  menu_->show(target_, false);
  auto window = menu_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame().size, (appkit::Size{120, 90})) << "three rows of 30 points, as wide as the target";
  EXPECT_EQ(window->frame().maxY(), 500);
  window->updateIfNeeded();
  // The sink refers to a local vector and has to be removed before the test ends.
  diagnostics::setSink({});
  EXPECT_EQ(layoutLines, std::vector<std::string>{}) << "rows fit the list without a contradiction";
  for (const auto& row : window->contentView()->subviews()) EXPECT_LE(row->frame().size.width, 120);

  // Row centres from the top: 15, 45 and 75 points down.
  const appkit::Point third{60, 90 - 75};
  // Window coordinates run upwards, so 75 points down in a window 90 high is y 15, the middle of
  // the last row.
  auto hit = window->contentView()->hitTest(third);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->isDescendantOf(*window->contentView()));
  click(window, third);
  // This step lets the row's delayed action run, which makes the choice; the next one lets the
  // fade that follows finish.
  advance(0.2);
  EXPECT_EQ(actions_, std::vector<std::string>{"WireGuard"});
  EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{2, false}}));
  advance(0.2);
  EXPECT_FALSE(menu_->window());
}

TEST_F(MenuTest, ClicksOnTheTargetOrInTheMenuKeepItOpenAndOneElsewhereDismissesIt) {
  menu_->show(target_, false);
  auto window = menu_->window();
  // This point lies inside the target, which gets the click while the menu stays open and reports
  // nothing.
  send(host_, EventType::leftMouseDown, {60, 220});
  EXPECT_EQ(target_->clicks, 1);
  send(window, EventType::leftMouseDown, {5, 5});
  EXPECT_TRUE(reports_->seen.empty());
  EXPECT_TRUE(menu_->window());

  // Inside the other view and outside both target and menu, so it dismisses the menu and still
  // reaches the view under it.
  send(host_, EventType::leftMouseDown, {260, 30});
  EXPECT_EQ(elsewhere_->clicks, 1) << "the monitor never swallows the click";
  EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{0, true}}));
  advance(0.2);
  EXPECT_FALSE(menu_->window());
}

TEST_F(MenuTest, LosingKeyClosesAtOnceWithoutFading) {
  menu_->show(target_, true);
  // Showing another window takes key status from the menu. The clock is not advanced, so nothing
  // here can depend on a fade.
  auto other = shownWindow({600, 600, 100, 100});
  EXPECT_FALSE(menu_->window()) << "closed at once";
  EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{0, true}}));
  (void)other;
}

TEST_F(MenuTest, AnOpeningEndsExactlyOnce) {
  // The second round shows that a finished opening leaves nothing behind that would silence the
  // next one's report.
  for (int opening = 0; opening < 2; ++opening) {
    reports_->seen.clear();
    menu_->show(target_, false);
    send(host_, EventType::leftMouseDown, {260, 30});
    // While it fades: another click outside, the host losing key, a row.
    send(host_, EventType::leftMouseDown, {300, 30});
    shownWindow({600, 600, 100, 100});
    // Key status goes to another window above and comes back here, all within the fade started by
    // the first click.
    host_->makeKeyAndOrderFront();
    menu_->didSelectItem(menu_->items()[0].id, 0);
    advance(0.2);
    EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{0, true}})) << opening;
    EXPECT_FALSE(menu_->window());
  }
}

// Once a dismissal was reported, a row chosen while the menu fades out
// changes nothing: no selection, no action, no second report.
TEST_F(MenuTest, AChoiceDuringTheDismissalFadeIsDropped) {
  // Gives the menu a selection that a dropped choice must leave alone. Selecting also runs the
  // item's action, so the record is cleared afterwards.
  menu_->selectItem(0);
  actions_.clear();
  const auto before = menu_->selectedId();
  menu_->show(target_, false);
  auto window = menu_->window();
  // Lays the rows out now, so that the click below lands on one.
  window->updateIfNeeded();
  send(host_, EventType::leftMouseDown, {260, 30});
  ASSERT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{0, true}}));
  ASSERT_TRUE(menu_->window()) << "still fading";

  click(window, {60, 90 - 45});  // the second row
  // The same choice made directly, without the row and its delay, has to be dropped too.
  menu_->didSelectItem(menu_->items()[2].id, 2);
  // Long enough for the clicked row's delayed action to show up if it were going to run.
  advance(0.3);
  EXPECT_EQ(menu_->selectedId(), before);
  EXPECT_EQ(actions_, std::vector<std::string>{});
  EXPECT_EQ(reports_->seen, (std::vector<std::pair<int, bool>>{{0, true}}));
  EXPECT_FALSE(menu_->window());
}

TEST_F(MenuTest, PlacementFollowsTheTable) {
  struct Case {
    bool below;
    double offset;
    double top;  // the menu's top edge in screen coordinates
  };
  // The target's bottom edge is at 500 and its top at 530. Offsets of 6 and -6 both give 494, so
  // the gap goes by size and not by sign; with below off, the menu's top lines up with the
  // target's top.
  for (auto [below, offset, top] : {Case{true, 0, 500}, Case{true, -6, 494}, Case{true, 6, 494}, Case{false, 0, 530}}) {
    table_->below = below;
    table_->offset = offset;
    menu_->show(target_, false);
    EXPECT_EQ(menu_->window()->frame().maxY(), top) << below << offset;
    // Needed before the next round, because show leaves a menu that is already open where it is.
    menu_->close(false);
  }
  EXPECT_TRUE(reports_->seen.empty()) << "closing is not reported";
}

TEST_F(MenuTest, ItemOperations) {
  // Works on a closed menu: the action runs and the selection changes, but no window opens and the
  // delegate hears nothing.
  menu_->selectItem(1);
  EXPECT_EQ(actions_, std::vector<std::string>{"OpenVPN"});
  EXPECT_EQ(menu_->selectedItem()->title, "OpenVPN");
  EXPECT_FALSE(menu_->window());
  EXPECT_TRUE(reports_->seen.empty());

  // Valid indexes are 0 to 2, so this one is ignored.
  menu_->remove(3);
  EXPECT_EQ(menu_->items().size(), 3u);
  EXPECT_EQ(menu_->item("WireGuard")->title, "WireGuard");
  EXPECT_FALSE(menu_->item(3));
  // Takes out OpenVPN, the selected item, and moves WireGuard to index 1, where it is read below.
  menu_->remove(1);
  EXPECT_FALSE(menu_->selectedItem()) << "removing the selected item clears the selection";
  menu_->disableAll();
  EXPECT_FALSE(menu_->items()[0].isEnabled);
  menu_->enableAll();
  EXPECT_TRUE(menu_->items()[1].isEnabled);
  menu_->removeAll();
  EXPECT_TRUE(menu_->items().empty());
}

}  // namespace
}  // namespace vessora
