/*
 * Drives the window-style pane through real button clicks, settings changes and a status item that
 * enters and leaves the tray. The fixture records the routes and announced styles, so the tests
 * can check both the outcome and its order. Work queued for the main queue and fades finish when a
 * test moves the clock on.
 */
#include "preferences/interface_preferences.h"

#include "platform/appkit/status_item.h"
#include "preferences/test/preferences_test_support.h"
#include "testing/off_main_change.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"

namespace vessora {
namespace {

class InterfacePaneTest : public testing::PreferencesTest {
 protected:
  InterfacePaneTest() {
    // Routes are kept as descriptions, which the cases compare as strings.
    navigator_.setDestination([this](const Route& route) { routes.push_back(route.description()); });
    settings_.isDockedEmitter.subscribe([this](bool docked) {
      emitted.push_back(docked);
      // True when no route had gone out by the time of the announcement; this is how the
      // store-then-navigate order is checked.
      emittedBeforeRoute = routes.empty();
      return true;
    });
  }

  // Builds a fresh pane from the current record, so a starting style has to be set before this
  // call.
  void open() {
    pane_ = InterfaceApplicationSettingsBuilder::build(services());
    host(pane_->view());
  }
  // Row 0 is the pane's one row, and its first option view holds the radio group; index 0 is
  // docked, 1 undocked.
  std::vector<std::shared_ptr<RadioButton>> buttons() {
    return pane_->optionsViews().at(0).front()->buttonsContainer()->buttons();
  }
  std::vector<bool> states() {
    std::vector<bool> on;
    for (const auto& b : buttons()) on.push_back(b->isOn());
    return on;
  }

  std::shared_ptr<InterfaceApplicationSettingsViewController> pane_;
  std::vector<std::string> routes;
  std::vector<bool> emitted;
  bool emittedBeforeRoute = false;
};

TEST_F(InterfacePaneTest, ChoosingAStyleStoresAnnouncesAndThenRoutes) {
  const struct {
    bool docked;
    int choice;
    std::vector<bool> shownBefore;
    bool storedAfter;
    std::vector<bool> emitted;
    std::string route;
  } cases[] = {
      {true, 1, {true, false}, false, {false}, Route(Route::undock).description()},
      {false, 0, {false, true}, true, {true}, Route(Route::dock).description()},
      // The stored style again: nothing stored or announced, the route still goes.
      {true, 0, {true, false}, true, {}, Route(Route::dock).description()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    record().setIsDocked(c.docked);
    // Cleared after the starting style is written, so that the lists hold only what the click
    // brings about.
    routes.clear();
    emitted.clear();
    open();
    EXPECT_EQ(states(), c.shownBefore);

    clickOn(buttons()[static_cast<size_t>(c.choice)]);

    EXPECT_EQ(record().isDocked(), c.storedAfter);
    EXPECT_EQ(emitted, c.emitted);
    // Without an announcement the flag would still hold the value from an earlier case.
    if (!c.emitted.empty()) {
      EXPECT_TRUE(emittedBeforeRoute);
    }
    EXPECT_EQ(routes, std::vector<std::string>{c.route});
    EXPECT_EQ(states()[static_cast<size_t>(c.choice)], true);
    EXPECT_EQ(pane_->optionsViews().at(0).front()->alphaValue(), 1.0);
  }
}

// A style may be stored on any thread; the pane changes on the main queue.
TEST_F(InterfacePaneTest, AStyleStoredOffTheMainQueueReachesThePaneThere) {
  testing::OffMainChange change(settings_.isDockedEmitter);
  record().setIsDocked(true);
  open();
  ASSERT_TRUE(change.make([&] { settings_.setDocked(false); }));
  // The setter has finished, yet the mark stays on docked until the clock runs the queued block.
  EXPECT_EQ(states(), (std::vector<bool>{true, false})) << "changed on the setter's thread";
  clock_.runUntilIdle();
  EXPECT_EQ(states(), (std::vector<bool>{false, true}));
}

TEST_F(InterfacePaneTest, FollowsAStyleChangedElsewhereWithoutRouting) {
  record().setIsDocked(true);
  open();
  settings_.setDocked(false);
  EXPECT_EQ(states(), (std::vector<bool>{false, true}));
  // Emitted without being stored, so the pane must follow the announced value and not read the
  // record again.
  settings_.isDockedEmitter.emit(true);
  EXPECT_EQ(states(), (std::vector<bool>{true, false}));
  clock_.runUntilIdle();
  EXPECT_TRUE(routes.empty());
}

// Without a tray the window is free whatever style the person keeps: the
// pane shows it so and takes no choice. A tray that comes gives the choice
// back, at the kept style.
TEST_F(InterfacePaneTest, WithoutATrayThePaneShowsTheFreeWindowAndTakesNoChoice) {
  // The status bar is shared by the whole process, so it is reset before and after the test.
  appkit::StatusBar::system().reset();
  const auto item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
  item->setInTray(false);
  record().setIsDocked(true);
  auto withItem = services();
  withItem.statusItem = item;
  pane_ = InterfaceApplicationSettingsBuilder::build(withItem);
  host(pane_->view());
  const auto takesChoices = [&](bool expected) {
    // The alpha value reaches its end only after the fade, so the clock moves on by that long
    // before it is compared.
    clock_.advance(dispatch::seconds(PreferenceOptionsView::fadeDuration));
    for (const auto& button : buttons()) EXPECT_EQ(button->isEnabled(), expected);
    EXPECT_EQ(pane_->optionsViews().at(0).front()->alphaValue(), expected ? 1.0 : PreferenceOptionsView::disabledAlpha);
    EXPECT_EQ(pane_->noTrayNote()->isHidden(), expected) << "says why it takes none";
  };
  EXPECT_EQ(states(), (std::vector<bool>{false, true}));
  takesChoices(false);
  // A click on the disabled docked button must neither route nor store anything.
  clickOn(buttons()[0]);
  clock_.runUntilIdle();
  EXPECT_TRUE(routes.empty());
  EXPECT_TRUE(record().isDocked()) << "the kept style stays the person's";

  // The record stayed docked throughout, so the tray's return alone moves the mark from index 1
  // back to 0.
  item->setInTray(true);
  EXPECT_EQ(states(), (std::vector<bool>{true, false}));
  takesChoices(true);
  item->setInTray(false);
  EXPECT_EQ(states(), (std::vector<bool>{false, true}));
  takesChoices(false);
  appkit::StatusBar::system().reset();
}

}  // namespace
}  // namespace vessora
