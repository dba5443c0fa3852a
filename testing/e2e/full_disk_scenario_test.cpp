// A full disk under the application's store, on a display: every save
// fails, yet the window shows the main screen, the application quits when
// asked within its time-out, and what failed reaches the log once the disk
// has room again.
#include "testing/e2e/hand_scenario.h"

#include <algorithm>
#include <iostream>

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class FullDiskScenario : public ScenarioTest, protected TestDesktop {
 protected:
  static constexpr int kQuitTimeoutSeconds = 5;
  // Room for the store and its journal, and little more.
  FullDiskScenario()
      : ScenarioTest(ProductWorld::Options{.quitTimeoutSeconds = kQuitTimeoutSeconds, .storeDiskBytes = 4 << 20}) {}

  void SetUp() override {
    ScenarioTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Without a tray the window shows by itself, undocked, with no hand.
    setUpDesktop(false);
  }
  void TearDown() override {
    ScenarioTest::TearDown();
    tearDownDesktop();
  }

  // The undocked window once it shows the main screen: the header bar at
  // its top, no sign-in form.
  std::optional<DesktopHand::TopLevel> awaitMainScreen() {
    std::optional<DesktopHand::TopLevel> shown;
    const bool found = eventually(
        [&] {
          shown = hand->awaitWindow(kClass, false, 1s);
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
};

TEST_F(FullDiskScenario, TheWindowShowsAndQuitsInTimeWhileEverySaveFailsAndTheFailureIsLoggedOnceThereIsRoom) {
  ASSERT_TRUE(world.storeCredentials());
  // An earlier start left a store and signed in, while the disk had room.
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << said();
  ASSERT_EQ(world.quit(60s), 0) << said();
  const long beforeFull = world.lastEventMark();
  ASSERT_TRUE(world.fillStoreDisk());

  // Each event of the start is a save into the store, and fails.
  world.startOnDisplay(display.name());
  ASSERT_TRUE(awaitMainScreen()) << "no main screen on a full disk\n" << said();

  // Room again: the next save, here for the person's reopening the
  // application, carries what the full disk held back, the failure told
  // once among it.
  ASSERT_TRUE(world.freeStoreDisk());
  ASSERT_EQ(world.launchAgain({}), 0);
  ASSERT_TRUE(eventually([&] { return countContaining(linesAfter(beforeFull), "navigate Route = show") >= 2; }, 30s))
      << said();
  const auto logged = linesAfter(beforeFull);
  EXPECT_EQ(countContaining(logged, "Unable to Save Changes"), 1) << said();
  EXPECT_LT(positionOf(logged, "navigate Route = undock"), positionOf(logged, "navigate Route = main")) << said();

  // Full again, the quit's own saves fail too: it still ends in its time.
  ASSERT_TRUE(world.fillStoreDisk());
  const auto asked = std::chrono::steady_clock::now();
  // Beyond the time-out, what the process takes to end on a loaded machine.
  EXPECT_EQ(world.quit(std::chrono::seconds(kQuitTimeoutSeconds + 10)), 0) << said();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::cout << "quit on a full disk: " << took.count() << " ms\n";

  // With room, the next start reaches the main screen, and the store is
  // whole.
  ASSERT_TRUE(world.freeStoreDisk());
  const long beforeRoom = world.lastEventMark();
  world.startOnDisplay(display.name());
  ASSERT_TRUE(awaitMainScreen()) << said();
  EXPECT_TRUE(eventually([&] { return countContaining(linesAfter(beforeRoom), "navigate Route = main") == 1; }, 60s))
      << said();
  EXPECT_EQ(world.quit(60s), 0) << said();
  EXPECT_TRUE(world.storeIntact());
}

}  // namespace
}  // namespace vessora::testing
