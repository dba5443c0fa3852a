// The popover under a real desktop's tray: XFCE's panel, with XFCE's window
// manager and without one, on the test's own display and session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/test/integration_test_support.h"
#include "testing/e2e/desktop_hand.h"
#include "testing/e2e/xfce_panel.h"
#include "testing/eventually.h"
#include "testing/tools/spawned_program.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

using testing::DesktopHand;
using testing::eventually;

constexpr const char* kClass = "VessoraVPN";
constexpr std::uint32_t kEscape = 0xff1b;

class DesktopPanelTest : public ScratchDeploymentTest, public ::testing::WithParamInterface<bool> {};

// Before sign-in the popover is transient: it goes as a tray's dropdown
// goes.
TEST_P(DesktopPanelTest, ThePopoverHangsUnderThePanelAndGoesOnTheItemAClickElsewhereAndEscape) {
  const std::string display = std::getenv("DISPLAY");
  DesktopHand hand(display);
  ASSERT_TRUE(hand.connected());
  testing::XfcePanel panel(hand, display, GetParam());
  ASSERT_TRUE(panel.started()) << "no window manager or no tray";
  const auto bar = panel.bar(hand);
  ASSERT_TRUE(bar) << "no panel on the display";

  testing::SpawnedProgram app(VESSORA_APPLICATION, {});
  const auto icon = panel.trayIcon(hand);
  ASSERT_TRUE(icon) << "the item never showed in the tray";
  const auto popover = [&] { return hand.awaitWindow(kClass, true, 30s); };
  const auto gone = [&] {
    return eventually([&] {
      for (const auto& window : hand.windows(kClass)) {
        if (window.overrideRedirect) return false;
      }
      return true;
    });
  };
  const auto clickTheItem = [&] { hand.click(icon->midX(), icon->midY()); };

  // The launch shows it under the item, right under the bar.
  ASSERT_TRUE(eventually([] { return logged("navigate Route = login(authorize)"); }, 60s))
      << ::testing::PrintToString(loggedEvents());
  auto shown = popover();
  ASSERT_TRUE(shown) << "no popover at launch";
  EXPECT_EQ(shown->frame.y, bar->y + bar->height);

  clickTheItem();
  EXPECT_TRUE(gone()) << "a click on the item left it up";
  clickTheItem();
  shown = popover();
  ASSERT_TRUE(shown) << "a click on the item did not open it";
  EXPECT_EQ(shown->frame.y, bar->y + bar->height) << "not right under the panel after a click on the item";
  EXPECT_LE(shown->frame.x, icon->midX());
  EXPECT_GE(shown->frame.x + shown->frame.width, icon->midX());

  // The panel's application menu, at its left end.
  hand.click(bar->x + 30, bar->midY());
  EXPECT_TRUE(gone()) << "a click elsewhere left it up";

  clickTheItem();
  ASSERT_TRUE(popover());
  ASSERT_TRUE(hand.key(kEscape));
  EXPECT_TRUE(gone()) << "Escape left it up";

  // Still the person's to open after all that.
  clickTheItem();
  EXPECT_TRUE(popover());
  ASSERT_TRUE(app.signal(SIGTERM));
  EXPECT_EQ(app.awaitEnd(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopPanelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithXfwm4" : "WithoutAWindowManager"; });

}  // namespace
}  // namespace vessora
