// The kill switch's two surfaces, the main screen's row and the options
// pane, read as a person reads them beside what the world's packet filter
// does, while the hive is gone for good or stopped: both say the same way
// how the filter differs from the switch, and a hive that answers again
// has the switch's choice in force within seconds.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The line beside a switch whose filter differs from it, in the kill
// switch's orange: "Not in force yet", or the wider "Still blocking until
// the helper returns".
constexpr std::uint32_t kLineOrange = 0xfe9343;
enum class Line { none, notInForce, stillBlocking };

struct Reading {
  bool on = false;
  Line line = Line::none;
  bool operator==(const Reading&) const = default;
  friend void PrintTo(const Reading& reading, std::ostream* out) {
    *out << (reading.on ? "on" : "off")
         << (reading.line == Line::none         ? ", no line"
             : reading.line == Line::notInForce ? ", \"Not in force yet\""
                                                : ", \"Still blocking until the helper returns\"");
  }
};

// The orange line in `picture` within the box, told by its width: the
// short text is some 80 pixels wide, the long one twice that and more.
Line lineIn(const DesktopHand::Picture& picture, int left, int top, int right, int bottom) {
  int pixels = 0, from = picture.width, to = -1;
  for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x) {
      if (!near(picture.at(x, y), kLineOrange)) continue;
      ++pixels;
      from = std::min(from, x);
      to = std::max(to, x);
    }
  }
  if (pixels < 20) return Line::none;
  return to - from < 125 ? Line::notInForce : Line::stillBlocking;
}

class KillSwitchSurfacesScenario : public HandScenario {
 protected:
  explicit KillSwitchSurfacesScenario(ProductWorld::Options options = {.openVPN = true})
      : HandScenario(std::move(options)) {}

  // The main screen's row: its title's colour (the switch's fill when on
  // is within a hair of it, right of it); the switch 32 wide, 26 from the
  // right edge; the line under the title.
  static constexpr std::uint32_t kRowTitle = 0x7c86ba;
  static constexpr std::uint32_t kToggleFill = 0x7a86be;
  static constexpr int kTitleLeft = 24, kTitleRight = 104, kToggleLeft = 242, kToggleRight = 274;
  // The options pane's first row: its switch (as the settings scenario
  // finds it), and its line between the title and the switch.
  static constexpr std::uint32_t kPaneSwitchTint = 0x7a86be;
  static constexpr int kPaneSwitchX = 480, kPaneSwitchY = kPaneTop + 32;

  // Signed in once, then started again with `settings` stored, on the
  // display: its popover, and the preferences window on its options pane.
  void startShown(const ProductWorld::ConnectionSettings& settings) {
    ASSERT_TRUE(world.storeCredentials());
    world.startOnDisplay(display.name());
    ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
    ASSERT_EQ(world.quit(120s), 0);
    ASSERT_TRUE(world.storeConnectionSettings(settings));
    const auto mark = world.lastEventMark();
    const auto known = tray->itemCount();
    world.startOnDisplay(display.name());
    item_ = tray->awaitItem(60s, known);
    ASSERT_TRUE(item_);
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& [at, line] : world.eventsAfter(mark)) {
            if (line == "navigate Route = killSwitch(refresh)") return true;
          }
          return false;
        },
        90s))
        << ::testing::PrintToString(world.events());
    const auto docked = popover(*item_);
    ASSERT_TRUE(docked) << "no popover on the display";
    chooseMenuRow(*docked, kPreferencesRowY);
    preferences_ = awaitWindowOfWidth(kPreferencesWidth, false);
    ASSERT_TRUE(preferences_) << "no preferences window";
  }

  // What the main screen's row shows; none while no popover shows it. The
  // popover is closed again with a second click on the tray item, as a
  // person closes it: left up, it would lie over the preferences window,
  // and a click there would only close it.
  std::optional<Reading> row() {
    const auto shown = popover(*item_);
    if (!shown) return std::nullopt;
    const auto picture = hand->capture(shown->id);
    EXPECT_TRUE(tray->activate(*item_, kTrayX, kTrayY));
    EXPECT_TRUE(eventually([&] { return !hand->awaitWindow(kClass, true, std::chrono::seconds(0)); }, 10s))
        << "the popover stays up on a second click on its item";
    if (!picture || picture->width < kToggleRight) return std::nullopt;
    // The title's rows, in the lower part of the screen.
    int top = -1, bottom = -1;
    for (int y = picture->height / 2; y < picture->height; ++y) {
      int found = 0;
      for (int x = kTitleLeft; x < kTitleRight; ++x) found += near(picture->at(x, y), kRowTitle) ? 1 : 0;
      if (found < 2) continue;
      if (top < 0) top = y;
      bottom = y;
      if (y - top > 20) break;
    }
    if (top < 0) return std::nullopt;
    const int middle = (top + bottom) / 2;
    int fill = 0;
    for (int y = middle - 8; y <= middle + 8 && y < picture->height; ++y) {
      for (int x = kToggleLeft; x < kToggleRight; ++x) fill += near(picture->at(x, y), kToggleFill) ? 1 : 0;
    }
    // Filled, the track beside the knob is some 150 pixels of it.
    return Reading{fill > 80, lineIn(*picture, kTitleLeft - 4, middle + 4, kToggleLeft - 4, middle + 26)};
  }

  // What the options pane's kill-switch row shows.
  std::optional<Reading> pane() const {
    const auto picture = hand->capture(preferences_->id);
    if (!picture || picture->width < kPaneSwitchX + 25 || picture->height < kPaneSwitchY + 12) return std::nullopt;
    int tinted = 0;
    for (int y = kPaneSwitchY - 12; y <= kPaneSwitchY + 12; ++y) {
      for (int x = kPaneSwitchX - 25; x <= kPaneSwitchX + 25; ++x) {
        tinted += near(picture->at(x, y), kPaneSwitchTint) ? 1 : 0;
      }
    }
    // The border alone is some 150 pixels, the filled track some 600.
    return Reading{tinted > 350, lineIn(*picture, 45, kPaneTop + 5, kPaneSwitchX - 30, kPaneTop + 45)};
  }

  void clickThePaneSwitch() {
    hand->click(preferences_->frame.x + kPaneSwitchX, preferences_->frame.y + kPaneSwitchY);
  }

  // Both surfaces read `expected`, looked at until they do.
  bool bothRead(const Reading& expected, std::chrono::seconds limit = 20s) {
    return eventually([&] { return pane() == expected && row() == expected; }, limit);
  }
  std::string readings() {
    return "row " + ::testing::PrintToString(row()) + ", pane " + ::testing::PrintToString(pane());
  }

  std::optional<std::string> item_;
  std::optional<DesktopHand::TopLevel> preferences_;
};

constexpr Reading kOnHeld{true, Line::none};
constexpr Reading kOnNotInForce{true, Line::notInForce};
constexpr Reading kOffOpen{false, Line::none};
constexpr Reading kOffBlocking{false, Line::stillBlocking};

// The hive gone for good (its supervisor gave up) over the switch's rules:
// they stay in force, and the switch moved off says it is still blocking.
TEST_F(KillSwitchSurfacesScenario, WithTheHiveGoneForGoodBothSayTheFilterStillBlocks) {
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 0, .killSwitch = true}));
  ASSERT_TRUE(eventually([&] { return world.filterHolds(); }, 30s)) << "the switch's rules never held";
  ASSERT_TRUE(bothRead(kOnHeld)) << readings();

  ASSERT_TRUE(world.killHiveForGood()) << world.hiveLog();
  clickThePaneSwitch();
  EXPECT_TRUE(bothRead(kOffBlocking)) << readings();
  EXPECT_TRUE(world.filterHolds()) << "the filter opened with no hive to open it";
  // It stays so: nothing answers.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(pane(), kOffBlocking);
  EXPECT_EQ(row(), kOffBlocking);
  EXPECT_TRUE(world.filterHolds());

  // On again: the surfaces agree with each other, over the same filter.
  clickThePaneSwitch();
  EXPECT_TRUE(eventually([&] { return pane().has_value() && pane()->on && pane() == row(); }, 20s)) << readings();
  EXPECT_TRUE(world.filterHolds());
  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

// The hive stopped (its supervisor alive, its link up) while the switch is
// switched on: no rule is loaded, and both surfaces say the switch is not
// in force yet for as long as it stays stopped; once it runs again, the
// rules are in force within seconds and the line goes.
class StoppedHiveSurfacesScenario : public KillSwitchSurfacesScenario {
 protected:
  // The application gives up on an answer after eight seconds, so the
  // stop outlasts its requests several times over.
  StoppedHiveSurfacesScenario() : KillSwitchSurfacesScenario({.helperCallTimeoutSeconds = 8, .openVPN = true}) {}
  void TearDown() override {
    if (stopped_) ::kill(*stopped_, SIGCONT);
    KillSwitchSurfacesScenario::TearDown();
  }
  std::optional<int> stopped_;
};

TEST_F(StoppedHiveSurfacesScenario, BothSayNotInForceUntilTheHiveAnswersAgainThenItHoldsWithinSeconds) {
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 0, .killSwitch = false}));
  ASSERT_TRUE(bothRead(kOffOpen)) << readings();
  ASSERT_FALSE(world.filterHolds());

  stopped_ = world.hiveProcess();
  ASSERT_TRUE(stopped_);
  ASSERT_EQ(::kill(*stopped_, SIGSTOP), 0);
  clickThePaneSwitch();
  ASSERT_TRUE(eventually([&] { return pane().has_value() && pane()->on; }, 20s)) << readings();
  // Every look for half a minute, several of the application's waits.
  int looks = 0;
  std::vector<std::string> apart;
  for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end; ++looks) {
    if (pane() != kOnNotInForce || row() != kOnNotInForce) apart.push_back(readings());
    EXPECT_FALSE(world.filterHolds()) << "rules from a stopped hive";
    std::this_thread::sleep_for(2s);
  }
  EXPECT_EQ(apart, std::vector<std::string>()) << "of " << looks << " looks";

  ASSERT_EQ(::kill(*std::exchange(stopped_, std::nullopt), SIGCONT), 0);
  const auto resumed = std::chrono::steady_clock::now();
  const bool held = eventually([&] { return world.filterHolds(); }, 20s);
  EXPECT_TRUE(held) << "no rules once the hive answered again";
  if (held) {
    const std::chrono::duration<double> after = std::chrono::steady_clock::now() - resumed;
    std::cout << "rules in force " << after.count() << " s after the hive ran again\n";
  }
  EXPECT_TRUE(bothRead(kOnHeld)) << readings();
  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
