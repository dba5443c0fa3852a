#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/desktop_hand.h"
#include "testing/e2e/scenario_test.h"
#include "testing/e2e/tray_host.h"

namespace vessora::testing {

// What a person tells the program's windows by.
inline constexpr const char* kClass = "VessoraVPN";
// Where a panel at the top of the screen would show the item.
inline constexpr int kTrayX = 640, kTrayY = 4;
// The colours by which a person tells the buttons apart: sign in, create
// a free account, and the welcome sheet's one button.
inline constexpr std::uint32_t kSignInGreen = 0x2ad899;
inline constexpr std::uint32_t kFreeAccountBlue = 0x5058c8;
inline constexpr std::uint32_t kWelcomeButton = 0x343982;
inline constexpr std::uint32_t kHeaderBar = 0x192146;
// The upgrade button of the remaining-traffic row, which only plans with a
// traffic quota show.
inline constexpr std::uint32_t kUpgradeGreen = 0x28d799;
// The face of the connection panel's button, shown once the catalogue
// gives the plan a place to connect to.
inline constexpr std::uint32_t kConnectButtonFace = 0x2e3350;
// A radio button that is not chosen: a grey disc.
inline constexpr std::uint32_t kRadioFill = 0x2d3352;

// Whether `pixel` is `color`, each channel within 8.
inline bool near(std::uint32_t pixel, std::uint32_t color) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((color >> shift) & 0xff)) > 8) return false;
  }
  return true;
}

// Whether the main screen in `picture` ends with the remaining-traffic row.
inline bool showsTrafficRow(const DesktopHand::Picture& picture) {
  auto lower = picture;
  const int from = picture.height * 3 / 4;
  lower.height -= from;
  lower.pixels.erase(lower.pixels.begin(), lower.pixels.begin() + from * picture.width);
  const auto upgrade = bandOf(lower, kUpgradeGreen, 80);
  return upgrade && upgrade->height >= 15;
}

// Whether the main screen in `picture` shows the connection panel's button.
inline bool showsConnectButton(const DesktopHand::Picture& picture) {
  // Rings cross the disc: a row holds a few dozen pixels of its face.
  const auto face = bandOf(picture, kConnectButtonFace, 25);
  return face && face->height >= 60;
}

// The desktop a person's hand works on: a display of the test's own, a
// tray on the session bus that is up before the program, and the hand.
class TestDesktop {
 protected:
  void setUpDesktop() {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    tray = std::make_unique<TrayHost>();
    hand = std::make_unique<DesktopHand>(display.name());
    ASSERT_TRUE(hand->connected());
  }
  void tearDownDesktop() {
    hand.reset();
    tray.reset();
  }

  // The popover, opened from the tray when it is not up yet.
  std::optional<DesktopHand::TopLevel> popover(const std::string& item) {
    if (auto shown = hand->awaitWindow(kClass, true, std::chrono::seconds(3))) return shown;
    EXPECT_TRUE(tray->activate(item, kTrayX, kTrayY));
    return hand->awaitWindow(kClass, true, std::chrono::seconds(30));
  }

  // Places on the 300 x 400 content: the middle of the main screen's
  // selected-location panel, and the server list's rows (41 high, under the
  // header bar and the sort panel, in the catalogue's order: the near
  // server's country, then the far one's).
  static constexpr int kLocationPanelX = 150, kLocationPanelY = 262;
  static constexpr int kRowX = 150, kFirstRowY = 103, kRowHeight = 41;

  // Picks the far server's city by hand on the main screen in `shown`: the
  // location panel opens the list; the far server's country (the second
  // row) opens to its one city, which is picked. `logged` waits for an
  // event of the application's that starts with its argument.
  void pickTheFarCity(const DesktopHand::TopLevel& shown, const std::function<bool(const std::string&)>& logged) {
    hand->click(shown.frame.x + kLocationPanelX, shown.frame.y + kLocationPanelY);
    ASSERT_TRUE(logged("navigate Route = servers")) << "no server list";
    // The list fills in with the screen; a click before would open nothing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    hand->click(shown.frame.x + kRowX, shown.frame.y + kFirstRowY + kRowHeight);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    hand->click(shown.frame.x + kRowX, shown.frame.y + kFirstRowY + 2 * kRowHeight);
    ASSERT_TRUE(logged("navigate Route = back")) << "no city picked";
  }

  PrivateDisplay display;
  std::unique_ptr<TrayHost> tray;
  std::unique_ptr<DesktopHand> hand;
};

class HandScenario : public ScenarioTest, protected TestDesktop {
 protected:
  HandScenario() = default;
  explicit HandScenario(ProductWorld::Options options) : ScenarioTest(std::move(options)) {}

  void SetUp() override {
    ScenarioTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setUpDesktop();
  }
  void TearDown() override {
    ScenarioTest::TearDown();
    tearDownDesktop();
  }

  // The first band of `color` at least `minWidth` wide and `minHeight` high
  // in `window`, waited for: lower bands are the edges of text.
  std::optional<DesktopHand::Box> awaitBand(const DesktopHand::TopLevel& window, std::uint32_t color, int minWidth,
                                            int minHeight = 30) {
    std::optional<DesktopHand::Box> band;
    const bool found = eventually(
        [&] {
          const auto picture = hand->capture(window.id);
          band = picture ? bandOf(*picture, color, minWidth) : std::nullopt;
          return band && band->height >= minHeight;
        },
        std::chrono::seconds(30));
    return found ? band : std::nullopt;
  }

  // Signs in on the form the popover shows: e-mail, password, the button.
  // The fields stand over the button at the form's fixed spacing, as wide
  // as it and 0.13 of that high.
  void signInByHand(const DesktopHand::TopLevel& window) {
    const auto button = awaitBand(window, kSignInGreen, 150);
    ASSERT_TRUE(button) << "no sign-in button in the popover";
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

  // Asks for a free account on the form behind the sign-in form's "create
  // account" link (under the button, at its right end): the e-mail field
  // stands over the two account buttons, the free one last.
  void signUpByHand(const DesktopHand::TopLevel& window) {
    const auto signIn = awaitBand(window, kSignInGreen, 150);
    ASSERT_TRUE(signIn) << "no sign-in button in the popover";
    hand->click(window.frame.x + signIn->x + signIn->width - 30, window.frame.y + signIn->y + signIn->height + 22);
    // The button's title splits its colour: the band above the title is
    // some 18 rows.
    const auto free = awaitBand(window, kFreeAccountBlue, 150, 15);
    ASSERT_TRUE(free) << "no account form after the link";
    hand->click(window.frame.x + free->midX(), window.frame.y + free->y - 74);
    ASSERT_TRUE(hand->type(world.provider().account().email));
    hand->click(window.frame.x + free->midX(), window.frame.y + free->midY());
  }

  // Places on the 300 x 400 content: the header's menu icon, and the menu
  // page's rows (preferences, then undock or dock) in its upper right panel.
  static constexpr int kMenuIconX = 268, kMenuIconY = 25;
  static constexpr int kMenuRowX = 200, kPreferencesRowY = 55, kDockRowY = 85;
  static constexpr std::uint32_t kMenuPanel = 0x202864;
  // The preferences window: the tabs across the bar under the title bar,
  // a hundred wide, and the pane below them.
  static constexpr int kPreferencesWidth = 550, kTabY = 60, kPaneTop = 80;
  static constexpr int tabX(int tab) { return 75 + 100 * tab; }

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

  // The middles of the radio buttons in `window` below `top`, top to bottom:
  // the chosen one's green ring, the others' grey disc, in their column.
  std::vector<int> radioRows(const DesktopHand::TopLevel& window, int column, int top) const {
    std::vector<int> rows;
    const auto picture = hand->capture(window.id);
    if (!picture) return rows;
    int start = -1;
    for (int y = top; y <= picture->height; ++y) {
      bool ring = false;
      for (int x = column - 12; y < picture->height && x < column + 12 && !ring; ++x) {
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

}  // namespace vessora::testing
