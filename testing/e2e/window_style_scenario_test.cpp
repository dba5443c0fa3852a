// The window styles by hand: docked under the status item or undocked and
// dragged, from the menu page and from the preferences.
#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class WindowStyleScenario : public HandScenario {
 protected:
  // The preferences window's "Application" tab, third of five across the
  // tab bar under the title bar, and the pane's radio buttons at the left.
  static constexpr int kApplicationTabX = tabX(2), kRadioColumn = 80;
};

TEST_F(WindowStyleScenario, UndockedFromTheMenuDraggedByTheBarDockedAgainAndTheSameFromThePreferences) {
  ASSERT_TRUE(world.storeCredentials());
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 90s)) << ::testing::PrintToString(world.events());
  auto docked = popover(*item);
  ASSERT_TRUE(docked);

  chooseMenuRow(*docked, kDockRowY);
  ASSERT_TRUE(world.awaitEvent("navigate Route = undock", 30s)) << ::testing::PrintToString(world.events());
  const auto undocked = awaitWindowOfWidth(300, false);
  ASSERT_TRUE(undocked) << "no undocked window";
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, true); }, 30s)) << "the popover stayed";

  // Dragged by the bar's middle (the logo is part of the bar).
  hand->drag(undocked->frame.x + 150, undocked->frame.y + 25, undocked->frame.x - 250, undocked->frame.y + 175);
  std::optional<DesktopHand::TopLevel> moved;
  EXPECT_TRUE(eventually([&] {
    moved = windowOfWidth(300, false);
    // The window follows from the first motion of the drag on: a step short at most.
    return moved && std::abs(moved->frame.x - (undocked->frame.x - 400)) <= 4 &&
           std::abs(moved->frame.y - (undocked->frame.y + 150)) <= 4;
  }, 30s)) << (moved ? std::to_string(moved->frame.x) + "," + std::to_string(moved->frame.y) : "gone") << " from " << undocked->frame.x << "," << undocked->frame.y;
  // A press on the content below the bar moves nothing.
  const auto before = windowOfWidth(300, false);
  ASSERT_TRUE(before);
  hand->drag(before->frame.x + 150, before->frame.y + 380, before->frame.x + 250, before->frame.y + 380);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windowOfWidth(300, false)->frame, before->frame);

  chooseMenuRow(*before, kDockRowY);
  ASSERT_TRUE(world.awaitEvent("navigate Route = dock", 30s)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, false); }, 30s)) << "the window stayed";
  docked = awaitWindowOfWidth(300, true);
  ASSERT_TRUE(docked) << "no popover after docking";

  // The preferences' interface pane: undock, then dock.
  chooseMenuRow(*docked, kPreferencesRowY);
  const auto preferences = awaitWindowOfWidth(kPreferencesWidth, false);
  ASSERT_TRUE(preferences) << "no preferences window";
  hand->click(preferences->frame.x + kApplicationTabX, preferences->frame.y + kTabY);
  std::vector<int> radios;
  ASSERT_TRUE(eventually([&] { return (radios = radioRows(*preferences, kRadioColumn, kPaneTop)).size() == 2; }, 30s))
      << ::testing::PrintToString(radios);
  hand->click(preferences->frame.x + kRadioColumn, preferences->frame.y + radios[1]);
  ASSERT_TRUE(world.awaitEvent("navigate Route = undock", 30s, 2)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(awaitWindowOfWidth(300, false)) << "no undocked window from the pane";
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, true); }, 30s)) << "the popover stayed";
  hand->click(preferences->frame.x + kRadioColumn, preferences->frame.y + radios[0]);
  ASSERT_TRUE(world.awaitEvent("navigate Route = dock", 30s, 2)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, false); }, 30s)) << "the window stayed";

  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
