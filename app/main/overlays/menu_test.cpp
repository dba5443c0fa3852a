/*
 * Drives the menu page in a window by clicks and stored settings and checks what it shows and
 * which routes it posts. The fixture opens a page over a screen before each test body, and many
 * tests finish it and open another with different parts. Reading `posted()` also empties it, so a
 * bare call before a click discards what came earlier. The last test swaps the recording navigator
 * for a real application coordinator to check the order in which routes are handled.
 */
#include <gtest/gtest.h>

#include "app/application_coordinator.h"
#include "app/main/overlays/menu_controller.h"
#include "app/main/overlays/menu_coordinator.h"
#include "app/main/overlays/menu_table_view_cell.h"
#include "app/main/overlays/test/overlay_test_support.h"
#include "app/shell_test_support.h"
#include "foundation/store/settings.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/layer.h"
#include "testing/off_main_change.h"
#include "ui/controls/views/bottom_view.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/rounded_view.h"

namespace vessora {
namespace {

using Lines = std::vector<std::string>;

// Has a menu open from the start: `coordinator` is initialised after the base fixture, whose
// container, navigator and settings `open` uses. It leads to the current page, so `page()` must
// not be called once it is reset.
class MenuPageTest : public testing::OverlayTest {
 protected:
  std::shared_ptr<MenuCoordinator> open(UserSettings& stored) {
    auto menu = std::make_shared<MenuCoordinator>(container->stackManager(),
                                                  MenuPageParts{.settings = &stored, .navigator = navigator});
    menu->navigate(Route::menu);
    // Lays the page out now, as clicks are aimed at the frames of its views.
    window()->updateIfNeeded();
    return menu;
  }
  std::shared_ptr<MenuController> page() const { return coordinator->activeMenu(); }
  std::shared_ptr<MenuTableViewCell> cell(int row) const {
    return std::dynamic_pointer_cast<MenuTableViewCell>(page()->tableView()->viewAt(0, row));
  }
  Lines titles() const {
    Lines out;
    // Reads the cells and not the presenter, so a title counts only once the table has reloaded.
    for (int row = 0; row < page()->tableView()->numberOfRows(); ++row)
      out.push_back(cell(row)->textField()->stringValue());
    return out;
  }
  // Clicks the middle of `view` as the user would.
  void clickOn(const appkit::ViewPtr& view) {
    const auto f = view->bounds();
    // A null target view means window coordinates, which `click` takes.
    click(window(), view->convertPointToView({f.midX(), f.midY()}, nullptr));
  }
  void clickRow(int row, std::shared_ptr<MenuController> on = nullptr) {
    // `on` serves a page whose coordinator is gone, where `page()` would go through a null
    // pointer.
    const auto& table = (on ? on : page())->tableView();
    const auto r = table->rectOfRow(row);
    click(window(), table->convertPointToView({r.midX(), r.midY()}, nullptr));
  }

  std::shared_ptr<MenuCoordinator> coordinator = open(settings);
};

TEST_F(MenuPageTest, ThePageDimsTheWholeContainerWithThePanelInTheUpperRightCorner) {
  auto root = rootView();
  ASSERT_TRUE(root);
  EXPECT_EQ(page()->parent(), screen);
  EXPECT_EQ(page()->view()->superview(), root);
  EXPECT_EQ(root->subviews().back(), page()->view()) << "above the header bar and the screen";
  EXPECT_EQ(page()->view()->frame(), root->bounds());
  EXPECT_EQ(page()->view()->layer()->backgroundColor(), MenuController::backdrop);
  const auto panel = page()->mainView()->frame();
  // The panel spans x 100 to 300 and y 200 to 400; with y growing upwards that is the upper right.
  EXPECT_EQ(panel, (appkit::Rect{100, 200, 200, 200}));
  EXPECT_EQ(page()->bottomView()->frame().size.height, MenuController::stripHeight);
  EXPECT_EQ(page()->bottomText()->stringValue(), "Quit VessoraVPN");
  // A second menu route while the page is up builds nothing new.
  auto shown = page();
  // The same coordinator is asked again, so it must notice that it already has a page.
  coordinator->navigate(Route::menu);
  EXPECT_EQ(page(), shown);
  EXPECT_EQ(screen->children().size(), 1u);
}

TEST_F(MenuPageTest, RowsFollowTheStoredStyleAndEachSelectionGoesBackBeforeItsRoute) {
  UserSettings noRecord{nullptr};
  // The last case has no record to hold a style, so its `docked` is not stored; it expects the
  // same row as the docked case.
  const struct {
    const char* name;
    UserSettings* stored;
    bool docked;
    const char* styleKey;
    const char* styleRoute;
  } styles[] = {
      {"docked", &settings, true, "header.menu.undock", "undock"},
      {"undocked", &settings, false, "header.menu.dock", "dock"},
      {"no settings record", &noRecord, true, "header.menu.undock", "undock"},
  };
  for (const auto& s : styles) {
    SCOPED_TRACE(s.name);
    if (s.stored->settings()) s.stored->setDocked(s.docked);
    // Takes down the page of the fixture or of the previous case, so that two never lie on the
    // screen at once.
    coordinator->finish(false, {});
    coordinator = open(*s.stored);
    EXPECT_EQ(titles(), (Lines{"header.menu.preferences", s.styleKey, "header.menu.contactus", "header.menu.logout"}));
    // The presenter posts one route for a row, so the leading back comes from the page's own call
    // to `close`.
    const Lines itemRoutes[] = {{"back", "preference(nil)"},
                                {"back", s.styleRoute},
                                {"back", "navigate: https://support.vessora.net/home/"},
                                {"back", "login(signout)"}};
    for (int row = 0; row < 4; ++row) {
      // Each click starts from no selection, so it is a change of selection whichever row was
      // clicked before.
      page()->tableView()->deselectAll();
      posted();
      clickRow(row);
      EXPECT_EQ(posted(), itemRoutes[row]) << "row " << row;
    }
  }
  // No row (a cleared selection) or a row past the items: no item route.
  for (int row : {-1, 4}) page()->output()->didSelectItem(row);
  // These calls go straight to the presenter, past the table, so not even a back is expected.
  EXPECT_TRUE(posted().empty());
}

TEST_F(MenuPageTest, AStyleChangeWhileOpenRetitlesTheRowAndAnUnusableSupportSitePostsOnlyBack) {
  settings.setDocked(false);
  // No queue is run between the setter and this check: a change made on the main thread shows at
  // once.
  EXPECT_EQ(titles()[1], "header.menu.dock");
  settings.setDocked(true);
  EXPECT_EQ(titles()[1], "header.menu.undock");

  coordinator->finish(false, {});
  // Built by hand because `open` leaves the support site at its default.
  coordinator = std::make_shared<MenuCoordinator>(
      container->stackManager(),
      MenuPageParts{.settings = &settings, .supportSite = "not a url", .navigator = navigator});
  coordinator->navigate(Route::menu);
  window()->updateIfNeeded();
  posted();
  // Row 2 is the contact row while the style row is offered. Its address does not parse, so only
  // the page's back is left.
  clickRow(2);
  EXPECT_EQ(posted(), (Lines{"back"}));
}

// A style may be stored on any thread; the page changes on the main queue.
TEST_F(MenuPageTest, AStyleStoredOffTheMainQueueRetitlesTheRowThere) {
  testing::OffMainChange change(settings.isDockedEmitter);
  coordinator->finish(false, {});
  coordinator = open(settings);
  ASSERT_TRUE(change.make([&] { settings.setDocked(false); }));
  // The new style is already stored, but the reload is still queued, so the cell keeps its old
  // title.
  EXPECT_EQ(titles()[1], "header.menu.undock") << "changed on the setter's thread";
  clock_.runUntilIdle();
  EXPECT_EQ(titles()[1], "header.menu.dock");
}

// Without a tray the window is free and there is nothing to dock under:
// the page offers no style row, whatever style the person keeps, and the
// rows below it do what they name. A tray that comes brings the row back.
TEST_F(MenuPageTest, WithoutATrayThereIsNoStyleRow) {
  // The status bar is shared by the whole process; it is reset here and at the end so that no item
  // passes from one test to another.
  appkit::StatusBar::system().reset();
  const auto item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
  // Taken out of the tray before a page exists, so the loop tests the list made at construction;
  // the return to the tray below tests the watch.
  item->setInTray(false);
  for (const bool docked : {true, false}) {
    SCOPED_TRACE(docked ? "kept docked" : "kept undocked");
    settings.setDocked(docked);
    coordinator->finish(false, {});
    MenuPageParts parts{.settings = &settings, .statusItem = item, .navigator = navigator};
    coordinator = std::make_shared<MenuCoordinator>(container->stackManager(), std::move(parts));
    coordinator->navigate(Route::menu);
    window()->updateIfNeeded();
    EXPECT_EQ(titles(), (Lines{"header.menu.preferences", "header.menu.contactus", "header.menu.logout"}));
    // The routes move up with the rows: contact is row 1 here and row 2 when the style row is
    // shown.
    const Lines itemRoutes[] = {{"back", "preference(nil)"},
                                {"back", "navigate: https://support.vessora.net/home/"},
                                {"back", "login(signout)"}};
    for (int row = 0; row < 3; ++row) {
      page()->tableView()->deselectAll();
      posted();
      clickRow(row);
      EXPECT_EQ(posted(), itemRoutes[row]) << "row " << row;
    }
  }
  // The loop stored undocked last, so the returning row offers dock.
  item->setInTray(true);
  EXPECT_EQ(titles(), (Lines{"header.menu.preferences", "header.menu.dock", "header.menu.contactus",
                             "header.menu.logout"}));
  appkit::StatusBar::system().reset();
}

TEST_F(MenuPageTest, CloseQuitAndTheBackdropPostWhatTheyShould) {
  clickOn(page()->closeButton());
  EXPECT_EQ(posted(), (Lines{"back"}));
  clickOn(page()->quitButton());
  EXPECT_EQ(posted(), (Lines{"quit"}));
  // The label must quit just as the button does, not swallow the click.
  clickOn(page()->bottomText());
  EXPECT_EQ(posted(), (Lines{"quit"}));
  // Outside the panel, which starts at x 100 and y 200.
  click(window(), {20, 20});
  EXPECT_TRUE(posted().empty()) << "the dimmed backdrop swallows clicks";
  // Without its coordinator the page posts nothing.
  auto shown = page();
  // The coordinator is the presenter's output, so dropping it closes the gate in `post`, while
  // `shown` keeps the page itself alive for the clicks.
  coordinator.reset();
  clickOn(shown->closeButton());
  clickRow(0, shown);
  EXPECT_TRUE(posted().empty());
}

TEST_F(MenuPageTest, ARowLightsUpUnderThePointerAndKeepsOneTrackingArea) {
  auto row = cell(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->hitTest({5, 5}), nullptr);
  // The handlers are called directly, so this checks the response to the events and not their
  // delivery.
  row->mouseEntered(appkit::Event::mouse(appkit::EventType::mouseEntered, window(), {}));
  EXPECT_EQ(row->backgroundView()->layer()->backgroundColor(), MenuTableViewCell::hoverBackground);
  EXPECT_EQ(row->textField()->textColor(), quartz::Color::white());
  row->mouseExited(appkit::Event::mouse(appkit::EventType::mouseExited, window(), {}));
  EXPECT_EQ(row->backgroundView()->layer()->backgroundColor(), quartz::Color::clear());
  EXPECT_EQ(row->textField()->textColor(), MenuTableViewCell::textColor);
  // Called twice because one call could not show whether the earlier area is taken away.
  row->updateTrackingAreas();
  row->updateTrackingAreas();
  ASSERT_EQ(row->trackingAreas().size(), 1u);
  // The area left must be the held one, or the next update would have the wrong one to replace.
  EXPECT_EQ(row->trackingAreas().front(), row->trackingArea());
}

TEST_F(MenuPageTest, FinishingRemovesThePageOnceAndAPageWithoutAScreenIsOnlyBuilt) {
  int completions = 0;
  auto shown = page();
  coordinator->finish(true, [&] { ++completions; });
  EXPECT_EQ(coordinator->activeMenu(), nullptr);
  EXPECT_EQ(shown->view()->superview(), nullptr);
  EXPECT_EQ(shown->parent(), nullptr);
  // With no page left the completion must still run, or a caller waiting on it would never go on.
  coordinator->finish(true, [&] { ++completions; });
  EXPECT_EQ(completions, 2);

  // An empty weak pointer stands for a stack that has gone: the page is made but has no screen to
  // join.
  auto orphan = std::make_shared<MenuCoordinator>(std::weak_ptr<ViewControllersStackManager>{},
                                                  MenuPageParts{.settings = &settings, .navigator = navigator});
  orphan->navigate(Route::menu);
  ASSERT_TRUE(orphan->activeMenu());
  EXPECT_EQ(orphan->activeMenu()->parent(), nullptr);
  orphan->finish(true, [&] { ++completions; });
  EXPECT_EQ(orphan->activeMenu(), nullptr);
  EXPECT_EQ(completions, 3);
}

// Through the application coordinator: the page is gone before the item's
// route is handled, and a route the screen below accepts closes it too.
TEST_F(MenuPageTest, InTheChainBackClosesThePageBeforeTheItemRouteAndTheScreenBelowClosesItToo) {
  // The chain makes its own menu, so the fixture's page is removed first and cannot take the
  // clicks.
  coordinator->finish(false, {});
  coordinator.reset();
  auto journal = std::make_shared<Lines>();
  // Set by the factory below and read by the watcher, so both see the menu made last.
  std::shared_ptr<MenuCoordinator> made;
  const Navigator chain;
  ApplicationCoordinator::Parts parts;
  auto watcher = std::make_shared<testing::RecordingCoordinator>("modal", journal, testing::accepting({}));
  // The watcher accepts no route but is asked about each one first, so its line shows whether the
  // page was still up before anyone handled that route.
  watcher->onAsked = [&](const Route& route) {
    journal->push_back(route.description() + (made && made->activeMenu() ? " (page up)" : " (page gone)"));
  };
  parts.modal = watcher;
  parts.preferences = std::make_shared<testing::RecordingCoordinator>("preferences", journal,
                                                                      testing::accepting({Route::Case::preference}));
  auto main = std::make_shared<testing::RecordingCoordinator>(
      "main", journal, testing::accepting({Route::Case::main, Route::Case::connect}));
  parts.makeScreenCoordinator = [&](const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
    if (route.is(Route::Case::menu))
      return made = std::make_shared<MenuCoordinator>(container->stackManager(),
                                                      MenuPageParts{.settings = &settings, .navigator = chain});
    return main;
  };
  auto application = ApplicationCoordinator::make(parts);
  // Held weakly: the application owns the menu, and the menu keeps a navigator, so a strong hold
  // could close a ring.
  chain.setDestination([weak = std::weak_ptr(application)](const Route& route) {
    if (auto a = weak.lock()) a->navigate(route);
  });
  // Puts a screen coordinator under the menu, for the chain to fall back to.
  application->navigate(Route::main(Route::Main::some));
  application->navigate(Route::menu);
  window()->updateIfNeeded();
  ASSERT_TRUE(made && made->activeMenu());
  journal->clear();
  auto table = made->activeMenu()->tableView();
  const auto r = table->rectOfRow(0);
  click(window(), table->convertPointToView({r.midX(), r.midY()}, nullptr));
  // Lets the work queued by the click finish before the journal is read.
  dispatch::MainQueue::shared().drain();
  EXPECT_EQ(*journal, (Lines{"back (page up)", "preference(nil) (page gone)", "preferences preference(nil)"}));
  // Preferences are handled by their own coordinator, so the current one is the screen the back
  // returned to.
  EXPECT_EQ(application->currentCoordinator(), main);
  EXPECT_TRUE(screen->children().empty());

  application->navigate(Route::menu);
  ASSERT_TRUE(made->activeMenu());
  auto page = made->activeMenu();
  journal->clear();
  // The menu accepts nothing but dialogs, so connect passes it by and reaches main, which takes
  // it; the page has to go on the way.
  application->navigate(Route::connect);
  EXPECT_EQ(page->parent(), nullptr);
  EXPECT_EQ(application->currentCoordinator(), main);
  // Only the last line is compared, as the watcher writes its own line ahead of it.
  EXPECT_EQ(journal->back(), "main connect");
}

}  // namespace
}  // namespace vessora
