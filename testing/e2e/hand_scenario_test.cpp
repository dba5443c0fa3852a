// The product as a person uses it by hand: the installed application on a
// display of its own, found through the X server and the tray, and driven
// with the pointer and the keyboard at the places its controls have.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/e2e/desktop_hand.h"
#include "testing/e2e/scenario_test.h"
#include "testing/e2e/tray_host.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClass = "VessoraVPN";
// Where a panel at the top of the screen would show the item.
constexpr int kTrayX = 640, kTrayY = 4;
// The sign-in button's colour.
constexpr std::uint32_t kSignInGreen = 0x2ad899;

class HandScenario : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // The tray is up before the program, as on a desktop.
    tray = std::make_unique<TrayHost>();
    hand = std::make_unique<DesktopHand>(display.name());
    ASSERT_TRUE(hand->connected());
  }
  void TearDown() override {
    ScenarioTest::TearDown();
    hand.reset();
    tray.reset();
  }

  // The popover, opened from the tray when it is not up yet.
  std::optional<DesktopHand::TopLevel> popover(const std::string& item) {
    if (auto shown = hand->awaitWindow(kClass, true, 3s)) return shown;
    EXPECT_TRUE(tray->activate(item, kTrayX, kTrayY));
    return hand->awaitWindow(kClass, true, 10s);
  }

  // Signs in on the form the popover shows: e-mail, password, the button.
  // The fields stand over the button at the form's fixed spacing, as wide
  // as it and 0.13 of that high.
  void signInByHand(const DesktopHand::TopLevel& window) {
    std::optional<DesktopHand::Box> button;
    ASSERT_TRUE(eventually(
        [&] {
          const auto picture = hand->capture(window.id);
          button = picture ? bandOf(*picture, kSignInGreen, 150) : std::nullopt;
          return button && button->height >= 30;
        },
        10s))
        << "no sign-in button in the popover";
    const int fieldHeight = button->width * 13 / 100;
    const int passwordY = window.frame.y + button->y - 20 - fieldHeight / 2;
    const int emailY = passwordY - fieldHeight - 20;
    const int x = window.frame.x + button->midX();
    hand->click(x, emailY);
    ASSERT_TRUE(hand->type(world.provider().account().email));
    hand->click(x, passwordY);
    ASSERT_TRUE(hand->type(world.provider().account().password));
    hand->click(x, window.frame.y + button->midY());
  }

  PrivateDisplay display;
  std::unique_ptr<TrayHost> tray;
  std::unique_ptr<DesktopHand> hand;
};

TEST_F(HandScenario, SignedInByHandTheNextStartRestoresTheSessionWithNoForm) {
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item) << "the status item never reached the tray";
  // The tray shows the item's picture: something a person can see.
  const auto icon = tray->icon(*item);
  ASSERT_TRUE(icon);
  EXPECT_GE(icon->width, 16);
  EXPECT_GT(icon->visiblePixels(), static_cast<std::size_t>(icon->width * icon->height / 20));

  ASSERT_TRUE(world.awaitEvent("navigate Route = login(authorize)", 90s)) << ::testing::PrintToString(world.events());
  auto shown = popover(*item);
  ASSERT_TRUE(shown) << "no popover on the display";
  signInByHand(*shown);
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 30s)) << ::testing::PrintToString(world.events());
  EXPECT_TRUE(world.awaitRequest("/v1/get_customer_data/"));
  EXPECT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 30s));
  // The form's own sign-in is no verification: no welcome sheet follows.
  const auto signedIn = world.events();
  EXPECT_EQ(positionOf(signedIn, "navigate Route = tutorial"), signedIn.size());
  ASSERT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return hand->windows(kClass).empty(); }, 5s)) << "a window outlived the program";

  // Started again: signed in from the keychain; the popover never shows the form.
  world.startOnDisplay(display.name());
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s, 2)) << ::testing::PrintToString(world.events());
  const auto events = world.events();
  EXPECT_LT(positionOf(events, "source Keychain = Restore Success"), events.size());
  EXPECT_TRUE(world.awaitRequest("/v1/get_customer_data/"));
  shown = popover(*tray->awaitItem());
  ASSERT_TRUE(shown);
  ASSERT_TRUE(eventually([&] {
    const auto picture = hand->capture(shown->id);
    return picture && !bandOf(*picture, kSignInGreen, 150);
  }));
  EXPECT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
