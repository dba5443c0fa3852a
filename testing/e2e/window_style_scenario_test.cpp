// The window styles by hand: docked under the status item or undocked and
// dragged, from the menu page and from the preferences.
#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class WindowStyleScenario : public HandScenario {
 protected:
  // Places on the 300 x 400 content: the header's menu icon, and the menu
  // page's rows (preferences, then undock or dock) in its upper right panel.
  static constexpr int kMenuIconX = 268, kMenuIconY = 25;
  static constexpr int kMenuRowX = 200, kPreferencesRowY = 55, kDockRowY = 85;
  // The preferences window: the "Application" tab, third of five across the
  // tab bar under the title bar, and the pane's radio buttons at the left.
  static constexpr int kApplicationTabX = 275, kApplicationTabY = 60, kPaneTop = 80;
  static constexpr int kRadioColumn = 80;
  static constexpr std::uint32_t kRadioFill = 0x2d3352;
  static constexpr std::uint32_t kMenuPanel = 0x202864;

  std::optional<DesktopHand::TopLevel> windowOfWidth(int width, bool popover) const {
    for (const auto& window : hand->windows(kClass)) {
      if (window.overrideRedirect == popover && window.frame.width == width) return window;
    }
    return std::nullopt;
  }
  std::optional<DesktopHand::TopLevel> awaitWindowOfWidth(int width, bool popover) const {
    std::optional<DesktopHand::TopLevel> found;
    eventually([&] { return (found = windowOfWidth(width, popover)).has_value(); });
    return found;
  }
  // A row of the menu page that the header's menu icon opens in `window`.
  void chooseMenuRow(const DesktopHand::TopLevel& window, int rowY) {
    hand->click(window.frame.x + kMenuIconX, window.frame.y + kMenuIconY);
    ASSERT_TRUE(awaitBand(window, kMenuPanel, 150)) << "no menu page";
    hand->click(window.frame.x + kMenuRowX, window.frame.y + rowY);
  }
  static bool near(std::uint32_t pixel, std::uint32_t color) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((color >> shift) & 0xff)) > 8) return false;
    }
    return true;
  }
  // The middles of the radio buttons in the pane of `window`, top to bottom:
  // the chosen one's green ring, the others' grey disc, in their column.
  std::vector<int> radioRows(const DesktopHand::TopLevel& window) const {
    std::vector<int> rows;
    const auto picture = hand->capture(window.id);
    if (!picture) return rows;
    int start = -1;
    for (int y = kPaneTop; y <= picture->height; ++y) {
      bool ring = false;
      for (int x = kRadioColumn - 12; y < picture->height && x < kRadioColumn + 12 && !ring; ++x) {
        const auto pixel = picture->at(x, y);
        ring = near(pixel, kSignInGreen) || near(pixel, kRadioFill);
      }
      if (ring && start < 0) start = y;
      if (!ring && start >= 0) {
        // A button is 20 rows high; the edges of text are never that.
        if (y - start >= 14) rows.push_back((start + y) / 2);
        start = -1;
      }
    }
    return rows;
  }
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
  ASSERT_TRUE(world.awaitEvent("navigate Route = undock", 10s)) << ::testing::PrintToString(world.events());
  const auto undocked = awaitWindowOfWidth(300, false);
  ASSERT_TRUE(undocked) << "no undocked window";
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, true); }, 10s)) << "the popover stayed";

  // Dragged by the bar's middle (the logo is part of the bar).
  hand->drag(undocked->frame.x + 150, undocked->frame.y + 25, undocked->frame.x - 250, undocked->frame.y + 175);
  std::optional<DesktopHand::TopLevel> moved;
  EXPECT_TRUE(eventually([&] {
    moved = windowOfWidth(300, false);
    // The window follows from the first motion of the drag on: a step short at most.
    return moved && std::abs(moved->frame.x - (undocked->frame.x - 400)) <= 4 &&
           std::abs(moved->frame.y - (undocked->frame.y + 150)) <= 4;
  }, 10s)) << (moved ? std::to_string(moved->frame.x) + "," + std::to_string(moved->frame.y) : "gone") << " from " << undocked->frame.x << "," << undocked->frame.y;
  // A press on the content below the bar moves nothing.
  const auto before = windowOfWidth(300, false);
  ASSERT_TRUE(before);
  hand->drag(before->frame.x + 150, before->frame.y + 380, before->frame.x + 250, before->frame.y + 380);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windowOfWidth(300, false)->frame, before->frame);

  chooseMenuRow(*before, kDockRowY);
  ASSERT_TRUE(world.awaitEvent("navigate Route = dock", 10s)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, false); }, 10s)) << "the window stayed";
  docked = awaitWindowOfWidth(300, true);
  ASSERT_TRUE(docked) << "no popover after docking";

  // The preferences' interface pane: undock, then dock.
  chooseMenuRow(*docked, kPreferencesRowY);
  const auto preferences = awaitWindowOfWidth(550, false);
  ASSERT_TRUE(preferences) << "no preferences window";
  hand->click(preferences->frame.x + kApplicationTabX, preferences->frame.y + kApplicationTabY);
  std::vector<int> radios;
  ASSERT_TRUE(eventually([&] { return (radios = radioRows(*preferences)).size() == 2; }, 10s))
      << ::testing::PrintToString(radios);
  hand->click(preferences->frame.x + kRadioColumn, preferences->frame.y + radios[1]);
  ASSERT_TRUE(world.awaitEvent("navigate Route = undock", 10s, 2)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(awaitWindowOfWidth(300, false)) << "no undocked window from the pane";
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, true); }, 10s)) << "the popover stayed";
  hand->click(preferences->frame.x + kRadioColumn, preferences->frame.y + radios[0]);
  ASSERT_TRUE(world.awaitEvent("navigate Route = dock", 10s, 2)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(eventually([&] { return !windowOfWidth(300, false); }, 10s)) << "the window stayed";

  EXPECT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
