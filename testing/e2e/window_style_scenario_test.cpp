// The window styles by hand: docked under the status item or undocked and
// dragged, from the menu page and from the preferences.
#include "testing/e2e/hand_scenario.h"
#include "testing/tools/spawned_program.h"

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

// The preferences beside the undocked window, with XFCE's window manager
// and without one: a click in them gives them the keyboard, and nothing of
// the program takes it back.
class PreferencesFocusScenario : public HandScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(PreferencesFocusScenario, AClickInThePreferencesGivesThemTheKeyboardBesideTheUndockedWindow) {
  std::optional<SpawnedProgram> windowManager;
  if (GetParam()) {
    windowManager.emplace("/usr/bin/env", std::vector<std::string>{"DISPLAY=" + display.name(), "xfwm4", "--compositor=off"});
    ASSERT_TRUE(eventually([&] { return hand->windowManagerRuns(); }, 60s)) << "no window manager";
  }
  ASSERT_TRUE(world.storeCredentials());
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 90s)) << ::testing::PrintToString(world.events());
  const auto docked = popover(*item);
  ASSERT_TRUE(docked);
  chooseMenuRow(*docked, kDockRowY);
  ASSERT_TRUE(world.awaitEvent("navigate Route = undock", 30s)) << ::testing::PrintToString(world.events());
  const auto settled = awaitWindowOfWidth(300, false);
  ASSERT_TRUE(settled) << "no undocked window";
  ASSERT_TRUE(eventually([&] { return !windowOfWidth(300, true); }, 30s)) << "the popover stayed";
  // Hung from the status item at the screen's edge, it is moved by its bar
  // into full view first.
  hand->drag(settled->frame.x + 100, settled->frame.y + 25, settled->frame.x - 400, settled->frame.y + 125);
  std::optional<DesktopHand::TopLevel> undocked;
  ASSERT_TRUE(eventually([&] {
    undocked = windowOfWidth(300, false);
    return undocked && undocked->frame.x + undocked->frame.width < 1280;
  }, 30s));

  chooseMenuRow(*undocked, kPreferencesRowY);
  const auto preferences = awaitWindowOfWidth(kPreferencesWidth, false);
  ASSERT_TRUE(preferences) << "no preferences window";
  // Below the tabs, on the general pane's empty lower part.
  hand->click(preferences->frame.x + kPreferencesWidth / 2, preferences->frame.y + kPaneTop + 380);
  EXPECT_TRUE(eventually([&] { return hand->focus() == preferences->id; }, 30s))
      << "the keyboard is at " << hand->focus() << ", the preferences are " << preferences->id;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(hand->focus(), preferences->id) << "the keyboard went back to " << hand->focus();

  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PreferencesFocusScenario, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithXfwm4" : "WithoutAWindowManager"; });

}  // namespace
}  // namespace vessora::testing
