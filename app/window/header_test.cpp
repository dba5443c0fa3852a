/*
 * Sends mouse events to a header in a borderless window and checks what the user would see and
 * what leaves the header. The inputs are the stored window style, the unread emitter and the
 * host's pinned emitter; the results are pictures, hidden flags, routes and the window's frame.
 * Settings start docked and the host starts unpinned. Routes are read after advance(0), which runs
 * the queue until it is idle, while a style set on the test's own thread is checked at once.
 */
#include <gtest/gtest.h>

#include "app/window/header_controller.h"
#include "app/window/header_top_view.h"
#include "app/window/test/window_test_support.h"
#include "messaging/notifications/notification_presenter.h"
#include "platform/quartz/image.h"
#include "testing/off_main_change.h"
#include "ui/controls/indicators/bell_circle_view.h"
#include "ui/controls/views/image_view.h"

namespace vessora {
namespace {

using appkit::EventType;
using appkit::Rect;

class FakeNotificationModule : public NotificationModuleInput {
 public:
  Emitter<bool>& hasUnreadEmitter() override { return unread; }
  Emitter<bool> unread;
};

class FakeHost : public HeaderControllerModuleOutput {
 public:
  Emitter<bool>& pinnedPopover() override { return pinned; }
  Emitter<bool> pinned;
};

// The stem drops the last extension only, so a file called "application.pin.png" would give
// "application.pin". The icon and its image are both checked first, because a back header has no
// pin at all.
std::string imageName(const std::shared_ptr<ImageView>& icon) {
  return icon && icon->image() ? icon->image()->file().stem().string() : "";
}

class HeaderTest : public testing::ShellWindowTest {
 protected:
  // Plays the host's part of giving the emitter its first value, so that the tests flip from a
  // known unpinned state.
  HeaderTest() { host->pinned.emit(false); }

  // A header of `type` shown in a 300 x 50 bar of a borderless window.
  std::shared_ptr<HeaderController> show(HeaderControllerLeftIconType type,
                                         std::weak_ptr<HeaderControllerModuleOutput> output) {
    auto header = HeaderControllerBuilder::build(type, std::move(output), module, settings, navigator);
    // Replaces the fixture's window, so clicks and drags sent after a second call go to the newest
    // header.
    window = shownWindow({100, 100, 300, 50}, appkit::style::borderless);
    window->contentView()->addSubview(header->view());
    // The clicks are aimed at laid-out frames, so the layout has to be brought up to date before
    // the header is handed back.
    window->updateIfNeeded();
    return header;
  }
  // The first dragged event repeats the press point, so the window's drag begins there and its
  // offset is the whole way from `from` to `to`: {100, 25} to {130, 15} moves it by (30, -10).
  void drag(appkit::Point from, appkit::Point to) {
    send(window, EventType::leftMouseDown, from);
    send(window, EventType::leftMouseDragged, from);
    send(window, EventType::leftMouseDragged, to);
    send(window, EventType::leftMouseUp, to);
  }

  std::shared_ptr<FakeNotificationModule> module = std::make_shared<FakeNotificationModule>();
  // The fixture is the owner and `show` takes the host weakly, so resetting this pointer ends the
  // host while a header is still up.
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<appkit::Window> window;
  std::vector<Route::Case> routes;
  // Declared after `routes`, which its callback fills. Only the kind is kept, as that is all these
  // tests compare.
  const Navigator navigator{[this](const Route& r) { routes.push_back(r.kind()); }};
};

// The click points of the other tests come from these frames: (23, 25) is the bell's centre, (50,
// 25) lies in the pin, which spans x 43 to 58, and (268, 25) is the menu's centre. The images are
// centred on the bar's height, as with the logo: 16.25 + 17.5 / 2 = 25.
TEST_F(HeaderTest, ABellHeaderLaysOutBellPinLogoAndMenuAcrossTheBar) {
  auto header = show(HeaderControllerLeftIconType::bell, host);
  EXPECT_EQ(header->view()->frame(), (Rect{0, 0, 300, 50}));
  EXPECT_EQ(header->view()->layer()->backgroundColor(), HeaderController::barColor);
  EXPECT_EQ(header->leftImageView()->frame(), (Rect{13, 12.5, 20, 25}));
  EXPECT_EQ(header->pinImageView()->frame(), (Rect{43, 12.5, 15, 25}));
  EXPECT_EQ(header->logoImageView()->frame(), (Rect{60, 16.25, 180, 17.5}));
  EXPECT_EQ(header->menuImageView()->frame(), (Rect{246, 5, 44, 40}));
  EXPECT_EQ(imageName(header->leftImageView()), "notification.bell");
  EXPECT_EQ(imageName(header->pinImageView()), "application.pin");
  EXPECT_FALSE(header->pinImageView()->isHidden()) << "a new settings record is docked";
  EXPECT_EQ(header->topView()->isDocked, true);
  ASSERT_TRUE(header->bellCircle());
  EXPECT_TRUE(header->bellCircle()->isHidden());
}

TEST_F(HeaderTest, ABackHeaderHasAFixedArrowAndNeitherPinNorDot) {
  auto header = show(HeaderControllerLeftIconType::back, {});
  EXPECT_EQ(imageName(header->leftImageView()), "navigation.left");
  EXPECT_EQ(header->leftImageView()->frame(), (Rect{13, 18, 24, 14}));
  EXPECT_FALSE(header->pinImageView());
  EXPECT_FALSE(header->bellCircle());
}

TEST_F(HeaderTest, TheIconsPostTheirRoutes) {
  struct Case {
    HeaderControllerLeftIconType type;
    appkit::Point click;
    std::vector<Route::Case> expected;
  };
  // The last case clicks the logo, which spans x 60 to 240, and expects no route from it.
  for (const Case& c : {Case{HeaderControllerLeftIconType::bell, {23, 25}, {Route::Case::notification}},
                        Case{HeaderControllerLeftIconType::back, {25, 25}, {Route::Case::back}},
                        Case{HeaderControllerLeftIconType::bell, {268, 25}, {Route::Case::menu}},
                        Case{HeaderControllerLeftIconType::bell, {150, 25}, {}}}) {
    // All cases share one list, so a route left from the case before would be counted again.
    routes.clear();
    auto header = show(c.type, host);
    click(window, c.click);
    advance(0);
    EXPECT_EQ(routes, c.expected) << "click at " << c.click.x;
    window->close();
  }
}

// The picture shows what the next click will do, not the present state: once pinned, it offers to
// unpin.
TEST_F(HeaderTest, EachPinClickFlipsThePinnedStateAndItsPicture) {
  auto header = show(HeaderControllerLeftIconType::bell, host);
  click(window, {50, 25});
  EXPECT_EQ(host->pinned.value(), true);
  EXPECT_EQ(imageName(header->pinImageView()), "application.unpin");
  click(window, {50, 25});
  EXPECT_EQ(host->pinned.value(), false);
  EXPECT_EQ(imageName(header->pinImageView()), "application.pin");

  // A header made while pinned offers to unpin.
  EXPECT_EQ(imageName(show(HeaderControllerLeftIconType::bell, host)->pinImageView()), "application.pin");
  host->pinned.emit(true);
  EXPECT_EQ(imageName(show(HeaderControllerLeftIconType::bell, host)->pinImageView()), "application.unpin");
}

TEST_F(HeaderTest, WithoutAHostThePinOffersToPinAndChangesNothing) {
  auto header = show(HeaderControllerLeftIconType::bell, {});
  EXPECT_EQ(imageName(header->pinImageView()), "application.pin");
  click(window, {50, 25});
  EXPECT_EQ(imageName(header->pinImageView()), "application.pin");
  EXPECT_EQ(host->pinned.value(), false);
  advance(0);
  EXPECT_TRUE(routes.empty());
  // The unread dot needs a live host as well as unread news, so this emission must leave it
  // hidden.
  module->unread.emit(true);
  EXPECT_TRUE(header->bellCircle()->isHidden());
}

// A change of style inverts the pinned value: from false, undocking gives true and docking again
// gives false. The picture stays at "application.pin" even while the value is true, since nobody
// clicked.
TEST_F(HeaderTest, EveryChangeOfStyleHidesOrShowsThePinAndFlipsThePinnedState) {
  auto header = show(HeaderControllerLeftIconType::bell, host);
  settings.setDocked(false);
  EXPECT_TRUE(header->pinImageView()->isHidden());
  EXPECT_EQ(header->topView()->isDocked, false);
  EXPECT_EQ(host->pinned.value(), true);
  EXPECT_EQ(imageName(header->pinImageView()), "application.pin") << "the picture follows clicks only";
  settings.setDocked(true);
  EXPECT_FALSE(header->pinImageView()->isHidden());
  EXPECT_EQ(host->pinned.value(), false);
}

// A style may be stored on any thread; the header changes on the main queue.
TEST_F(HeaderTest, AStyleStoredOffTheMainQueueReachesTheHeaderThere) {
  testing::OffMainChange change(settings.isDockedEmitter);
  auto header = show(HeaderControllerLeftIconType::bell, host);
  // The main queue has not run between this store and advance(0), so a pin hidden already would
  // mean that the view was touched from the setter's thread.
  ASSERT_TRUE(change.make([&] { settings.setDocked(false); }));
  EXPECT_FALSE(header->pinImageView()->isHidden()) << "changed on the setter's thread";
  advance(0);
  EXPECT_TRUE(header->pinImageView()->isHidden());
}

TEST_F(HeaderTest, OnlyTheUndockedBarBackgroundDragsTheWindow) {
  auto header = show(HeaderControllerLeftIconType::bell, host);
  const Rect start = window->frame();
  // This press lands on the background, so the docked style alone holds the window still.
  drag({100, 25}, {130, 15});
  EXPECT_EQ(window->frame(), start) << "docked";

  settings.setDocked(false);
  // Now the style allows a drag, but the press hits the bell and not the bar, which leaves
  // `canBeDragged` false.
  drag({23, 25}, {53, 15});
  EXPECT_EQ(window->frame(), start) << "pressed on the bell";
  drag({100, 25}, {130, 15});
  EXPECT_EQ(window->frame(), start.offsetBy(30, -10)) << "pressed on the logo, which is background";

  // Each hit test overwrites the flag, so the order matters: the bell clears it and the logo's
  // point sets it again.
  header->topView()->hitTest({23, 25});
  EXPECT_FALSE(header->topView()->canBeDragged);
  header->topView()->hitTest({100, 25});
  EXPECT_TRUE(header->topView()->canBeDragged);

  // A bare bar with no presenter has an absent `isDocked`. An absent optional differs from false,
  // so the drag is refused although the press is on the background.
  auto fresh = appkit::make<HeaderTopView>(Rect{0, 0, 300, 50});
  auto w = shownWindow({0, 0, 300, 50}, appkit::style::borderless);
  w->contentView()->addSubview(fresh);
  send(w, EventType::leftMouseDown, {10, 10});
  send(w, EventType::leftMouseDragged, {10, 10});
  send(w, EventType::leftMouseDragged, {40, 10});
  EXPECT_EQ(w->frame(), (Rect{0, 0, 300, 50})) << "no style reported yet";
}

// Without a tray the window is free whatever style the person keeps: no
// pin, and the bar drags it. A tray that comes back with the kept style
// docks it again; the popover's pin stays as it was throughout.
TEST_F(HeaderTest, WithoutATrayTheHeaderIsAFreeWindowsHeader) {
  const auto item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
  item->setInTray(false);
  auto header =
      HeaderControllerBuilder::build(HeaderControllerLeftIconType::bell, host, module, settings, navigator, item);
  window = shownWindow({100, 100, 300, 50}, appkit::style::borderless);
  window->contentView()->addSubview(header->view());
  window->updateIfNeeded();
  // The stored style is still docked, so the hidden pin and the drag below can come only from the
  // item being out of the tray.
  ASSERT_TRUE(settings.settings()->isDocked());
  EXPECT_TRUE(header->pinImageView()->isHidden());
  const Rect start = window->frame();
  drag({100, 25}, {130, 15});
  EXPECT_EQ(window->frame(), start.offsetBy(30, -10));

  // Nothing is stored in the settings here; the header follows the item itself. Unlike a stored
  // change of style, this leaves the pinned value at false.
  item->setInTray(true);
  EXPECT_FALSE(header->pinImageView()->isHidden());
  EXPECT_EQ(header->topView()->isDocked, true);
  item->setInTray(false);
  EXPECT_TRUE(header->pinImageView()->isHidden());
  EXPECT_EQ(host->pinned.value(), false);
}

TEST_F(HeaderTest, TheUnreadDotSitsAtTheBellsTopRightWhileThereIsUnreadNews) {
  auto header = show(HeaderControllerLeftIconType::bell, host);
  module->unread.emit(true);
  window->updateIfNeeded();
  EXPECT_FALSE(header->bellCircle()->isHidden());
  EXPECT_EQ(header->bellCircle()->superview(), header->leftImageView());
  // The frame is in the bell's own coordinates, with y going up: in the 20 x 25 bell, the dot ends
  // 3 points from the right edge and 5 from the top.
  EXPECT_EQ(header->bellCircle()->frame(), (Rect{12, 15, 5, 5}));
  module->unread.emit(false);
  EXPECT_TRUE(header->bellCircle()->isHidden());

  module->unread.emit(true);
  host.reset();
  // The dot was showing when the host went away. The repeated value gives the header a new
  // emission to act on, and it hides the dot although the news is still unread.
  module->unread.emit(true);
  EXPECT_TRUE(header->bellCircle()->isHidden()) << "the host is gone";
}

}  // namespace
}  // namespace vessora
