// An application killed outright (kill -9) right after a person changed a
// setting in its preferences, before, while or after the store writes it:
// the next start opens the store whole, finds every setting committed
// before as it was and the one on its way either as it was or as chosen,
// and the kill switch's filter and switch as the store has it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class SettingsKillScenario : public HandScenario {
 protected:
  // With OpenVPN, the world's edge counts what leaves: whether the kill
  // switch's filter holds.
  SettingsKillScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}

  // The options pane's first row, the kill switch: its switch at the right
  // end, 50 x 25, filled with its tint when on. The protocol pane's radio
  // buttons (automatic, IKEv2, OpenVPN) down its left side.
  static constexpr int kOptionsTab = 0, kProtocolTab = 1;
  static constexpr int kKillSwitchX = 480, kKillSwitchY = kPaneTop + 32;
  static constexpr std::uint32_t kSwitchTint = 0x7a86be;
  static constexpr int kProtocolRadioColumn = 65;
  static constexpr const char* kAutomatic = "3";
  static constexpr const char* kOpenVPN = "1";

  // The two settings the person changes, as the store holds them.
  struct Settings {
    std::string killSwitch;
    std::string vpnType;
    bool operator==(const Settings&) const = default;
    friend void PrintTo(const Settings& settings, std::ostream* out) {
      *out << "kill switch " << settings.killSwitch << ", protocol " << settings.vpnType;
    }
  };
  Settings stored() const {
    const auto killSwitch = world.storedValues("Settings", "killSwitchEnabled");
    const auto vpnType = world.storedValues("Settings", "vpnType");
    return {killSwitch.size() == 1 ? killSwitch.front() : "?", vpnType.size() == 1 ? vpnType.front() : "?"};
  }

  // Starts the application on the display and waits for its main screen
  // with its server list: a start that went as usual.
  void startToMain() {
    const auto mark = world.lastEventMark();
    world.startOnDisplay(display.name());
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& [at, line] : world.eventsAfter(mark)) {
            if (line == "navigate Route = killSwitch(refresh)") return true;
          }
          return false;
        },
        90s))
        << ::testing::PrintToString(world.events()) << ::testing::PrintToString(world.application().allLines());
  }

  // The preferences window, opened from the menu page of the popover.
  std::optional<DesktopHand::TopLevel> openPreferences() {
    const auto item = tray->awaitItem();
    if (!item) return std::nullopt;
    const auto docked = popover(*item);
    if (!docked) return std::nullopt;
    chooseMenuRow(*docked, kPreferencesRowY);
    return awaitWindowOfWidth(kPreferencesWidth, false);
  }
  void showTab(const DesktopHand::TopLevel& preferences, int tab) {
    hand->click(preferences.frame.x + tabX(tab), preferences.frame.y + kTabY);
  }

  // Whether the kill switch's switch on the options pane shows on: its
  // track filled with the tint, not only its border.
  std::optional<bool> killSwitchShown(const DesktopHand::TopLevel& preferences) const {
    const auto picture = hand->capture(preferences.id);
    if (!picture || picture->width < kKillSwitchX + 25 || picture->height < kKillSwitchY + 12) return std::nullopt;
    int tinted = 0;
    for (int y = kKillSwitchY - 12; y <= kKillSwitchY + 12; ++y) {
      for (int x = kKillSwitchX - 25; x <= kKillSwitchX + 25; ++x) tinted += near(picture->at(x, y), kSwitchTint) ? 1 : 0;
    }
    // The border alone is some 150 pixels, the filled track beside the
    // thumb some 600.
    return tinted > 350;
  }

  // Chooses the protocol radio for `vpnType` on the protocol pane.
  void chooseProtocol(const DesktopHand::TopLevel& preferences, const std::string& vpnType) {
    std::vector<int> radios;
    ASSERT_TRUE(eventually([&] { return (radios = radioRows(preferences, kProtocolRadioColumn, kPaneTop)).size() == 3; },
                           30s))
        << ::testing::PrintToString(radios);
    hand->click(preferences.frame.x + kProtocolRadioColumn,
                preferences.frame.y + (vpnType == kAutomatic ? radios[0] : radios[2]));
  }

  // After a start: the store is whole, the settings are `committed` but
  // for `inFlight`'s, which is one of its two values, and the kill switch
  // does and shows what the store says.
  void expectAsCommitted(const Settings& committed, const Settings& changing, bool killSwitchInFlight,
                         const DesktopHand::TopLevel& preferences) {
    EXPECT_TRUE(world.storeIntact());
    EXPECT_EQ(world.storedValues("Settings", "lastUsedServer").size(), 1u) << "the settings record is whole";
    const auto now = stored();
    if (killSwitchInFlight) {
      EXPECT_EQ(now.vpnType, committed.vpnType) << "a committed protocol was lost";
      EXPECT_TRUE(now.killSwitch == committed.killSwitch || now.killSwitch == changing.killSwitch) << now.killSwitch;
    } else {
      EXPECT_EQ(now.killSwitch, committed.killSwitch) << "a committed kill switch was lost";
      EXPECT_TRUE(now.vpnType == committed.vpnType || now.vpnType == changing.vpnType) << now.vpnType;
    }
    const bool on = now.killSwitch == "1";
    EXPECT_TRUE(eventually([&] { return world.filterHolds() == on; }, 30s)) << "the filter is not as stored: " << on;
    showTab(preferences, kOptionsTab);
    EXPECT_TRUE(eventually([&] { return killSwitchShown(preferences) == on; }, 30s)) << "the switch shows " << !on;
    EXPECT_EQ(world.openVPNProcesses(), std::vector<int>()) << "OpenVPN of the killed run";
  }
};

TEST_F(SettingsKillScenario, AKillRightAfterAChangeLosesNoCommittedSettingAndTheKillSwitchIsAsStored) {
  ASSERT_TRUE(world.storeCredentials());
  // A first start signs in and makes the settings record; no automatic
  // connection, so the protocol can be changed.
  ASSERT_NO_FATAL_FAILURE(startToMain());
  ASSERT_EQ(world.quit(120s), 0);
  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 0, .killSwitch = false}));

  // The kill lands before the click is handled, while the store writes,
  // and after: at shares of the time the first change of the same start
  // took from its click to the store, which a loaded machine stretches.
  // The change on its way is the kill switch or the protocol, the other one
  // changed and committed just before.
  struct Round {
    int percent;
    bool killSwitchInFlight;
  };
  const Round rounds[] = {{0, true}, {100, false}, {250, true}};
  auto committed = stored();
  auto changing = committed;
  bool killSwitchInFlight = false;
  for (const auto& round : rounds) {
    SCOPED_TRACE(::testing::Message() << round.percent << " % of a save's time after a click on the "
                                      << (round.killSwitchInFlight ? "kill switch" : "protocol"));
    ASSERT_NO_FATAL_FAILURE(startToMain());
    const auto preferences = openPreferences();
    ASSERT_TRUE(preferences) << "no preferences window";
    ASSERT_NO_FATAL_FAILURE(expectAsCommitted(committed, changing, killSwitchInFlight, *preferences));
    committed = stored();

    // The first change, seen in the store from outside: committed.
    auto wanted = committed;
    wanted.killSwitch = committed.killSwitch == "1" ? "0" : "1";
    wanted.vpnType = committed.vpnType == kOpenVPN ? kAutomatic : kOpenVPN;
    auto first = committed;
    if (round.killSwitchInFlight) {
      first.vpnType = wanted.vpnType;
      showTab(*preferences, kProtocolTab);
      ASSERT_NO_FATAL_FAILURE(chooseProtocol(*preferences, wanted.vpnType));
    } else {
      first.killSwitch = wanted.killSwitch;
      hand->click(preferences->frame.x + kKillSwitchX, preferences->frame.y + kKillSwitchY);
    }
    const auto clicked = std::chrono::steady_clock::now();
    while (stored() != first && std::chrono::steady_clock::now() - clicked < 30s) std::this_thread::sleep_for(2ms);
    const auto took = std::chrono::steady_clock::now() - clicked;
    ASSERT_EQ(stored(), first) << "the first change was not saved";
    committed = first;

    // The second, and the kill.
    if (round.killSwitchInFlight) {
      showTab(*preferences, kOptionsTab);
      ASSERT_TRUE(eventually([&] { return killSwitchShown(*preferences).has_value(); }, 30s));
      std::this_thread::sleep_for(300ms);
      hand->click(preferences->frame.x + kKillSwitchX, preferences->frame.y + kKillSwitchY);
    } else {
      showTab(*preferences, kProtocolTab);
      ASSERT_NO_FATAL_FAILURE(chooseProtocol(*preferences, wanted.vpnType));
    }
    std::this_thread::sleep_for(took * round.percent / 100);
    ASSERT_TRUE(world.application().signal(SIGKILL));
    ASSERT_TRUE(world.application().awaitEnd(10s).has_value());
    changing = wanted;
    killSwitchInFlight = round.killSwitchInFlight;
  }

  ASSERT_NO_FATAL_FAILURE(startToMain());
  const auto preferences = openPreferences();
  ASSERT_TRUE(preferences) << "no preferences window";
  expectAsCommitted(committed, changing, killSwitchInFlight, *preferences);
  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
