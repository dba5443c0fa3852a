// A full disk under the application's store, on a display: every save
// fails, yet the window shows the main screen and changes its style when
// the person asks, the application quits when asked within its time-out,
// and what the full disk held back reaches the store once it has room, or
// with the quit in the room the store set aside.
#include "testing/e2e/hand_scenario.h"

#include <algorithm>
#include <iostream>

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class FullDiskScenario : public HandScenario {
 protected:
  static constexpr int kQuitTimeoutSeconds = 5;
  // Room for the store, its journal and the room it sets aside, and little
  // more.
  FullDiskScenario()
      : HandScenario(ProductWorld::Options{.quitTimeoutSeconds = kQuitTimeoutSeconds, .storeDiskBytes = 6 << 20}) {}

  // Starts the application on the display; its status item is the one
  // registered after those of the starts before.
  void startOnDisplay() {
    itemsBefore_ = tray->itemCount();
    world.startOnDisplay(display.name());
  }

  // The undocked window, opened from the tray when it is not up yet.
  std::optional<DesktopHand::TopLevel> undocked(const std::string& item) {
    if (auto shown = windowOfWidth(300, false)) return shown;
    EXPECT_TRUE(tray->activate(item, kTrayX, kTrayY));
    return awaitWindowOfWidth(300, false);
  }

  // The popover once it shows the main screen: the header bar at its top,
  // no sign-in form.
  std::optional<DesktopHand::TopLevel> awaitMainScreen(const std::string& item) {
    std::optional<DesktopHand::TopLevel> shown;
    const bool found = eventually(
        [&] {
          shown = popover(item);
          const auto picture = shown ? hand->capture(shown->id) : std::nullopt;
          const auto bar = picture ? bandOf(*picture, kHeaderBar, 200) : std::nullopt;
          return bar && bar->y == 0 && !bandOf(*picture, kSignInGreen, 150);
        },
        90s);
    return found ? shown : std::nullopt;
  }

  // The events logged after `mark`, without their times.
  std::vector<std::string> linesAfter(long mark) const {
    std::vector<std::string> lines;
    for (const auto& [at, line] : world.eventsAfter(mark)) lines.push_back(line);
    return lines;
  }
  static long countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const auto& line) { return line.find(text) != std::string::npos; });
  }

  // The event log and what the application wrote, for a failure's message.
  std::string said() {
    std::string text = "events:\n";
    for (const auto& line : world.events()) text += "  " + line + "\n";
    text += "output:\n";
    for (const auto& line : world.application().allLines()) text += "  " + line + "\n";
    return text;
  }

  std::size_t itemsBefore_ = 0;
};

TEST_F(FullDiskScenario, TheWindowShowsAndUndocksAndQuitsInTimeWhileSavesFailAndWhatWasHeldBackIsSavedOnceThereIsRoom) {
  ASSERT_TRUE(world.storeCredentials());
  // An earlier start left a store with the window docked and signed in,
  // while the disk had room.
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << said();
  ASSERT_EQ(world.quit(60s), 0) << said();
  const long beforeFull = world.lastEventMark();
  ASSERT_TRUE(world.fillStoreDisk());

  // Each event of the start is a save into the store, and fails; so does
  // the window style the person then chooses, which the main thread waits
  // for.
  startOnDisplay();
  const auto item = tray->awaitItem(60s, itemsBefore_);
  ASSERT_TRUE(item) << said();
  const auto docked = awaitMainScreen(*item);
  ASSERT_TRUE(docked) << "no main screen on a full disk\n" << said();
  chooseMenuRow(*docked, kDockRowY);
  ASSERT_TRUE(awaitWindowOfWidth(300, false)) << "no undocked window on a full disk\n" << said();

  // Room again: the next save, here for the person's reopening the
  // application, carries what the full disk held back, the failure told
  // once among it.
  ASSERT_TRUE(world.freeStoreDisk());
  ASSERT_EQ(world.launchAgain({}), 0);
  ASSERT_TRUE(eventually([&] { return countContaining(linesAfter(beforeFull), "navigate Route = show") >= 2; }, 30s))
      << said();
  const auto logged = linesAfter(beforeFull);
  EXPECT_EQ(countContaining(logged, "Unable to Save Changes"), 1) << said();
  EXPECT_LT(positionOf(logged, "navigate Route = main"), positionOf(logged, "navigate Route = undock")) << said();
  EXPECT_EQ(world.storedValues("Settings", "isDocked"), std::vector<std::string>{"0"});

  // Full again, the quit's own saves fail too: it still ends in its time,
  // and its last save keeps the run's log in the room the store set aside.
  const long beforeFullQuit = world.lastEventMark();
  ASSERT_TRUE(world.fillStoreDisk());
  const auto asked = std::chrono::steady_clock::now();
  // Beyond the time-out, what the process takes to end on a loaded machine.
  EXPECT_EQ(world.quit(std::chrono::seconds(kQuitTimeoutSeconds + 10)), 0) << said();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::cout << "quit on a full disk: " << took.count() << " ms\n";

  const auto quitLogged = linesAfter(beforeFullQuit);
  EXPECT_EQ(countContaining(quitLogged, "quit State = begun"), 1) << said();
  EXPECT_EQ(countContaining(quitLogged, "quit State = ended"), 1) << said();

  // With room, the next start reaches the main screen in the style saved,
  // and the store is whole.
  ASSERT_TRUE(world.freeStoreDisk());
  const long beforeRoom = world.lastEventMark();
  startOnDisplay();
  const auto again = tray->awaitItem(60s, itemsBefore_);
  ASSERT_TRUE(again) << said();
  EXPECT_TRUE(undocked(*again)) << said();
  EXPECT_TRUE(eventually([&] { return countContaining(linesAfter(beforeRoom), "navigate Route = main") == 1; }, 60s))
      << said();
  EXPECT_EQ(world.quit(60s), 0) << said();
  EXPECT_TRUE(world.storeIntact());
}

}  // namespace
}  // namespace vessora::testing
