// The product as a person uses it by hand: the installed application on a
// display of its own, found through the X server and the tray, and driven
// with the pointer and the keyboard at the places its controls have.
#include "testing/e2e/hand_scenario.h"

#include <algorithm>

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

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
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return hand->windows(kClass).empty(); }, 30s)) << "a window outlived the program";

  // Started again: signed in from the keychain; the popover never shows the form.
  world.startOnDisplay(display.name());
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s, 2)) << ::testing::PrintToString(world.events());
  const auto events = world.events();
  EXPECT_LT(positionOf(events, "source Keychain = Restore Success"), events.size());
  // The log keeps both starts: the sign-in form's route once in each, the
  // restore posting nothing of its own.
  EXPECT_EQ(std::count(events.begin(), events.end(), "navigate Route = login(authorize)"), 2)
      << ::testing::PrintToString(events);
  EXPECT_TRUE(world.awaitRequest("/v1/get_customer_data/"));
  shown = popover(*tray->awaitItem());
  ASSERT_TRUE(shown);
  // The main screen under its header bar, no form.
  ASSERT_TRUE(eventually([&] {
    const auto picture = hand->capture(shown->id);
    const auto bar = picture ? bandOf(*picture, kHeaderBar, 200) : std::nullopt;
    return bar && bar->y == 0 && !bandOf(*picture, kSignInGreen, 150);
  }));
  // Its panels are set before the kill-switch refresh is posted; a plan
  // without a quota has no remaining-traffic row.
  ASSERT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 60s, 2));
  std::this_thread::sleep_for(1s);
  const auto mainScreen = hand->capture(shown->id);
  ASSERT_TRUE(mainScreen);
  EXPECT_FALSE(showsTrafficRow(*mainScreen));
  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

// A new account is a free one, with a traffic quota.
class FreeAccountScenario : public HandScenario {
 protected:
  FreeAccountScenario() : HandScenario(withPlan("free")) {}
  static ProductWorld::Options withPlan(const std::string& plan) {
    ProductWorld::Options options;
    options.provider.account.plan = plan;
    return options;
  }
};

TEST_F(FreeAccountScenario, MadeByHandItsLinkShowsTheWelcomeSheetAfterTheKillSwitchRefreshThenTheQuotaRow) {
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(world.awaitEvent("navigate Route = login(authorize)", 90s)) << ::testing::PrintToString(world.events());
  const auto shown = popover(*item);
  ASSERT_TRUE(shown) << "no popover on the display";
  signUpByHand(*shown);
  ASSERT_TRUE(world.awaitRequest("/v1/create_freemium")) << ::testing::PrintToString(world.events());

  // The provider's mail carries the sign-in link; the person opens it.
  ASSERT_EQ(world.launchAgain({world.signInLink()}), 0);
  ASSERT_TRUE(world.awaitEvent("navigate Route = tutorial", 60s)) << ::testing::PrintToString(world.events());
  const auto events = world.events();
  const auto at = [&](const std::string& line) { return positionOf(events, line); };
  EXPECT_LT(at("navigate Route = login(authenticate)"), at("navigate Route = main"));
  EXPECT_LT(at("navigate Route = main"), at("navigate Route = killSwitch(refresh)"));
  EXPECT_LT(at("navigate Route = killSwitch(refresh)"), at("navigate Route = tutorial"));

  // The sheet lies over the popover until its button is pressed.
  const auto sheetButton = [&]() -> std::optional<std::pair<DesktopHand::TopLevel, DesktopHand::Box>> {
    for (const auto& window : hand->windows(kClass)) {
      const auto picture = hand->capture(window.id);
      if (auto band = picture ? bandOf(*picture, kWelcomeButton, 100) : std::nullopt; band && band->height >= 30) {
        return std::pair{window, *band};
      }
    }
    return std::nullopt;
  };
  // What the display holds instead is all that tells a sheet never shown
  // from one drawn where it was not looked for.
  const auto onDisplay = [&] {
    std::string text;
    for (const auto& window : hand->windows(kClass)) {
      text += "\n  window " + std::to_string(window.id) + (window.overrideRedirect ? " (popover)" : "") + " at " +
              std::to_string(window.frame.x) + "," + std::to_string(window.frame.y) + " size " +
              std::to_string(window.frame.width) + "x" + std::to_string(window.frame.height);
    }
    return text.empty() ? std::string("\n  no window") : text;
  };
  ASSERT_TRUE(eventually([&] { return sheetButton().has_value(); }))
      << "no welcome sheet on the display:" << onDisplay() << "\n" << ::testing::PrintToString(world.events());
  const auto [sheet, button] = *sheetButton();
  hand->click(sheet.frame.x + button.midX(), sheet.frame.y + button.midY());
  EXPECT_TRUE(eventually([&] { return !sheetButton(); })) << "the sheet stayed after its button" << ::testing::PrintToString(world.events());
  // Under it, the main screen of a plan with a quota: the connection panel
  // for a server of the free plan, and the quota's row at the end.
  EXPECT_TRUE(eventually([&] {
    const auto picture = hand->capture(shown->id);
    return picture && showsConnectButton(*picture) && showsTrafficRow(*picture);
  }));

  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
