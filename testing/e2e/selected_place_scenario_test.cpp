// Without automatic connection, a person picks the far city and connects to
// it by hand. The customer record applied again while the tunnel is up
// must not move the selected-location panel away from the
// place the tunnel runs to: after a disconnect, the panel and the next
// connect still name the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDisconnectedRed = 0xe43b69;

std::size_t pixelsOf(const DesktopHand::Picture& picture, std::uint32_t color) {
  return static_cast<std::size_t>(
      std::count_if(picture.pixels.begin(), picture.pixels.end(),
                    [&](std::uint32_t pixel) { return near(pixel, color); }));
}

class SelectedPlaceScenario : public HandScenario {
 protected:
  SelectedPlaceScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}

  std::size_t count(const std::string& prefix) const {
    const auto events = world.eventsAfter(mark_);
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [&](const auto& event) { return event.second.starts_with(prefix); }));
  }
  bool await(const std::string& prefix, std::chrono::seconds limit, std::size_t times = 1) const {
    return eventually([&] { return count(prefix) >= times; }, limit);
  }
  std::string dump() const {
    std::string text;
    for (const auto& [at, line] : world.eventsAfter(mark_)) text += "\n  " + std::to_string(at) + " " + line;
    return text;
  }
  // The country and city the selected-location panel names, as pixels:
  // its text, left of the map, whose dot blinks.
  std::optional<std::vector<std::uint32_t>> locationPanel(const DesktopHand::TopLevel& window) const {
    const auto picture = hand->capture(window.id);
    if (!picture || picture->height < kLocationPanelY + 20 || picture->width < kTextWidth) return std::nullopt;
    std::vector<std::uint32_t> text;
    for (int y = kLocationPanelY - 20; y < kLocationPanelY + 20; ++y) {
      for (int x = 0; x < kTextWidth; ++x) text.push_back(picture->at(x, y));
    }
    return text;
  }
  static constexpr int kTextWidth = 140;
  // Presses the connection panel's button once the window reads not
  // connected, found where two looks in a row see it.
  void pressTheButtonWhenNotConnected(const DesktopHand::TopLevel& window) {
    std::optional<DesktopHand::Box> button, before;
    ASSERT_TRUE(eventually([&] {
      before = std::exchange(button, std::nullopt);
      const auto picture = hand->capture(window.id);
      if (!picture || !showsConnectButton(*picture) || pixelsOf(*picture, kDisconnectedRed) < 100) return false;
      button = bandOf(*picture, kConnectButtonFace, 25);
      return button == before;
    })) << "no main screen reading not connected" << dump();
    button_ = button;
    pressTheButton(window);
  }
  void pressTheButton(const DesktopHand::TopLevel& window) {
    hand->click(window.frame.x + button_->x + button_->height / 2, window.frame.y + button_->midY());
  }

  long mark_ = 0;
  std::optional<DesktopHand::Box> button_;
};

TEST_F(SelectedPlaceScenario, ACustomerRecordWhileConnectedToAPickKeepsPanelAndNextConnectOnIt) {
  ASSERT_TRUE(world.storeCredentials());
  world.startOnDisplay(display.name());
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  ASSERT_EQ(world.quit(120s), 0);
  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 0}));
  mark_ = world.lastEventMark();
  // The first start's item stays on the watcher's list: the new one is the
  // one after it.
  const auto known = tray->itemCount();
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem(60s, known);
  ASSERT_TRUE(item);
  ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
  const auto shown = popover(*item);
  ASSERT_TRUE(shown) << "no popover on the display";

  ASSERT_NO_FATAL_FAILURE(pickTheFarCity(*shown, [&](const std::string& prefix) { return await(prefix, 30s); }))
      << dump();
  // The main screen slides back in over the list: the panel is read once
  // it has stood still for a second.
  std::optional<std::vector<std::uint32_t>> picked, again;
  ASSERT_TRUE(eventually([&] {
    std::this_thread::sleep_for(1s);
    const auto picture = hand->capture(shown->id);
    again = std::exchange(picked, locationPanel(*shown));
    return picture && showsConnectButton(*picture) && picked && picked == again;
  }, 30s)) << "the location panel never settled";

  const std::string farConnected =
      std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") + ProductWorld::kFarServerName;
  ASSERT_NO_FATAL_FAILURE(pressTheButtonWhenNotConnected(*shown));
  ASSERT_TRUE(await(farConnected, 90s)) << dump() << world.hiveLog();
  // The customer's link applies the record the application holds again, as
  // every record that arrives is applied.
  ASSERT_EQ(world.launchAgain({"vessoravpn://customer"}), 0);
  ASSERT_TRUE(await("navigate Route = customer", 30s)) << dump();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(locationPanel(*shown), picked) << "the panel left the place the tunnel runs to" << dump();

  // Down, and up again: to the same server the panel names.
  const auto connects = count("Config ");
  pressTheButton(*shown);
  ASSERT_TRUE(await("statistic.vpnDisconnect", 60s)) << dump();
  ASSERT_NO_FATAL_FAILURE(pressTheButtonWhenNotConnected(*shown));
  ASSERT_TRUE(await("Config ", 60s, connects + 1)) << dump();
  EXPECT_TRUE(await(farConnected, 90s, 2)) << dump();
  EXPECT_EQ(locationPanel(*shown), picked) << dump();

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.openVPNProcesses().empty(); }, 20s)) << "OpenVPN outlives the quit";
}

}  // namespace
}  // namespace vessora::testing
