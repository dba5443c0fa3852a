/*
 * Clicks a tray item built by its module builder and checks whether the click posts `show` or
 * opens the menu, and which entries the menu offers. The fixture's session and its two flags stand
 * behind the callbacks given to the builder, so a test changes them and opens the menu again to
 * see the effect. Routes are posted through the queue, so they are read after it has run.
 */
#include <gtest/gtest.h>

#include "account/session.h"
#include "app/window/tray_icon_controller.h"
#include "app/window/test/window_test_support.h"
#include "foundation/support/keychain_storage.h"
#include "platform/appkit/status_item.h"
#include "platform/keychain/memory_backend.h"
#include "platform/quartz/image.h"
#include "testing/off_main_change.h"

namespace vessora {
namespace {


// Sessions here are made over a keychain storage, so the backend is swapped for one in memory
// during each test and taken out again afterwards.
class TrayIconTest : public testing::ShellWindowTest {
 protected:
  TrayIconTest() { keychain::setBackend(std::make_shared<keychain::InMemoryBackend>()); }
  ~TrayIconTest() override { keychain::setBackend(nullptr); }

  // Signed in or not, with the engine taking a connect, a disconnect or
  // neither.
  void given(bool sharedSession, bool signedIn, bool connects, bool ends) {
    // Dropped first, so no case inherits the session of the one before. The engine's answers are
    // set before the early return, which lets the case without a session still have both presses
    // taken.
    session = nullptr;
    takesConnect = connects;
    takesDisconnect = ends;
    if (!sharedSession) return;
    session = Session::make(std::make_shared<KeychainStorage>());
    if (signedIn) session->set(SessionRecord{"jo", std::nullopt, 1, 100, 200, "token", "refresh"});
    advance(0);
  }

  void clickItem() {
    auto w = tray->statusItem()->window();
    click(w, {5, 5});
    advance(0);
  }

  // Separators are left out, so the four items give three values, in the order connect,
  // disconnect, options.
  std::vector<bool> enabledEntries() const {
    std::vector<bool> enabled;
    for (const auto& item : tray->menu()->items()) {
      if (!item->isSeparatorItem()) enabled.push_back(item->isEnabled());
    }
    return enabled;
  }

  std::shared_ptr<Session> session;
  bool takesConnect = false;
  bool takesDisconnect = false;
  std::vector<Route> routes;
  const Navigator navigator{[this](const Route& r) { routes.push_back(r); }};
  // Declared last, because building it uses the navigator and settings at once. The callbacks read
  // the members when they are called, so later changes to them are seen without building a new
  // item.
  std::shared_ptr<TrayIconController> tray =
      TrayIconModuleBuilder::build(settings, navigator,
                                   {[this] { return session; }, [this] { return takesConnect; },
                                    [this] { return takesDisconnect; }});
};

TEST_F(TrayIconTest, TheItemShowsItsPictureAndOpensTheInterfaceWhileDocked) {
  // The base fixture empties the status bar before this one builds its item, so exactly one is
  // expected.
  ASSERT_EQ(appkit::StatusBar::system().items().size(), 1u);
  EXPECT_EQ(appkit::StatusBar::system().items().front(), tray->statusItem());
  EXPECT_EQ(tray->statusItem()->length(), appkit::StatusItem::squareLength);
  ASSERT_TRUE(tray->statusItem()->button()->image());
  EXPECT_EQ(tray->statusItem()->button()->image()->file().filename(), "TrayIcon.template.png");
  EXPECT_FALSE(tray->statusItem()->menu());
  clickItem();
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes.front().kind(), Route::Case::show);
}

TEST_F(TrayIconTest, EachChangeOfStyleSwitchesBetweenShowingAndTheMenu) {
  settings.setDocked(false);
  EXPECT_EQ(tray->statusItem()->menu(), tray->menu());
  clickItem();
  EXPECT_TRUE(routes.empty());
  EXPECT_TRUE(tray->menu()->isOpen());
  // The menu is closed before the style changes, so the next click starts with nothing open.
  tray->menu()->cancelTracking();

  settings.setDocked(true);
  EXPECT_FALSE(tray->statusItem()->menu());
  clickItem();
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes.front().kind(), Route::Case::show);

  // Launched undocked, the item carries the menu from the start.
  settings.setDocked(false);
  // This item is built after the style was stored, so its menu comes from the record read at
  // launch and not from an announcement.
  auto undocked = TrayIconModuleBuilder::build(settings, navigator);
  EXPECT_EQ(undocked->statusItem()->menu(), undocked->menu());
  UserSettings withoutRecord{nullptr};
  EXPECT_FALSE(TrayIconModuleBuilder::build(withoutRecord, navigator)->statusItem()->menu())
      << "no record counts as docked";
}

// A style may be stored on any thread; the item changes on the main queue.
TEST_F(TrayIconTest, AStyleStoredOffTheMainQueueReachesTheItemThere) {
  testing::OffMainChange change(settings.isDockedEmitter);
  auto item = TrayIconModuleBuilder::build(settings, navigator);
  // The style is stored before the main queue runs, so the item must still be without a menu here.
  // It gets one only when advance(0) runs the queued change.
  ASSERT_TRUE(change.make([&] { settings.setDocked(false); }));
  EXPECT_FALSE(item->statusItem()->menu()) << "changed on the setter's thread";
  advance(0);
  EXPECT_EQ(item->statusItem()->menu(), item->menu());
}

TEST_F(TrayIconTest, EntriesFollowTheSessionAndTheConnectionAtEachOpening) {
  // Only an undocked item carries the menu; while docked, the clicks below would post `show`
  // instead.
  settings.setDocked(false);
  // Which state takes which press is the engine's rule, tested with it;
  // the menu offers what the engine takes, to a signed-in user only.
  struct Case {
    const char* name;
    bool sharedSession;
    bool signedIn;
    bool connects, ends;
    std::vector<bool> connectDisconnectOptions;
  };
  // The first two cases have the engine take both presses, so the disabled entries can come only
  // from the missing sign-in. In the third the user is signed in and nothing is taken, which shows
  // that options depends on the session alone.
  const std::vector<Case> cases{
      {"no session", false, false, true, true, {false, false, false}},
      {"signed out", true, false, true, true, {false, false, false}},
      {"signed in, nothing taken (no main screen, or a passing state)", true, true, false, false, {false, false, true}},
      {"a connect taken", true, true, true, false, {true, false, true}},
      {"a disconnect taken", true, true, false, true, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    given(c.sharedSession, c.signedIn, c.connects, c.ends);
    clickItem();
    ASSERT_TRUE(tray->menu()->isOpen());
    ASSERT_EQ(tray->menu()->numberOfItems(), 4);
    EXPECT_TRUE(tray->menu()->itemAt(2)->isSeparatorItem());
    EXPECT_EQ(enabledEntries(), c.connectDisconnectOptions);
    // Closing the menu makes the next case's click open it anew, and that is when the entries are
    // decided again.
    tray->menu()->cancelTracking();
  }
  EXPECT_EQ(tray->menu()->itemAt(0)->title(), "tray.menu.connect");
  EXPECT_EQ(tray->menu()->itemAt(1)->title(), "tray.menu.disconnect");
  EXPECT_EQ(tray->menu()->itemAt(3)->title(), "tray.menu.options");
}

TEST_F(TrayIconTest, ChosenEntriesPostTheirRoutes) {
  settings.setDocked(false);
  given(true, true, true, false);
  clickItem();
  EXPECT_TRUE(tray->menu()->performActionForItem(0));
  // The menu is opened again before each choice. Of the three choices, the disabled one is
  // refused, so two routes are expected in the order they were chosen.
  clickItem();
  EXPECT_FALSE(tray->menu()->performActionForItem(1)) << "disconnect is disabled";
  clickItem();
  EXPECT_TRUE(tray->menu()->performActionForItem(3));
  advance(0);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].kind(), Route::Case::connect);
  EXPECT_EQ(routes[1].kind(), Route::Case::preference);
  // The options entry names no tab, so its route carries none.
  EXPECT_FALSE(routes[1].preferenceTab());

  routes.clear();
  // Goes to the presenter directly, past the menu's own checks. With four entries, -1 and 4 lie
  // just outside the range, and 2 is the separator, which has no route.
  for (int index : {-1, 2, 4}) tray->output()->didSelectItem(index);
  advance(0);
  EXPECT_TRUE(routes.empty()) << "out of range or the separator";
}

}  // namespace
}  // namespace vessora
