// Connecting as a new installation has it: signed in, nothing chosen, the
// protocol left automatic, a person presses the connection panel's button
// and reads "Connected" on the window once the tunnel is up and the
// location seen through it has come back.
#include <gtest/gtest.h>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The status line's colours: "Connected" green, "Not connected" red.
constexpr std::uint32_t kConnectedGreen = 0x28d799;
constexpr std::uint32_t kDisconnectedRed = 0xe43b69;

std::size_t pixelsOf(const DesktopHand::Picture& picture, std::uint32_t color) {
  return static_cast<std::size_t>(
      std::count_if(picture.pixels.begin(), picture.pixels.end(), [&](std::uint32_t pixel) { return near(pixel, color); }));
}

class ConnectByHandScenario : public HandScenario {
 protected:
  ConnectByHandScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}
};

TEST_F(ConnectByHandScenario, WithTheDefaultsAPressOnConnectShowsConnectedOverIKEv2) {
  ASSERT_TRUE(world.storeCredentials());
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item) << "the status item never reached the tray";
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  ASSERT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 60s));
  const auto shown = popover(*item);
  ASSERT_TRUE(shown) << "no popover on the display";

  // Not connected, in red, beside the button: the green below is the
  // press's doing (the map's dot has a little). The screen slides in over
  // the loading one: the button is where two looks in a row find it.
  std::optional<DesktopHand::Box> button, before;
  ASSERT_TRUE(eventually([&] {
    before = std::exchange(button, std::nullopt);
    const auto picture = hand->capture(shown->id);
    if (!picture || !showsConnectButton(*picture) || pixelsOf(*picture, kDisconnectedRed) < 100) return false;
    button = bandOf(*picture, kConnectButtonFace, 25);
    return button == before && pixelsOf(*picture, kConnectedGreen) < 60;
  })) << "no main screen reading not connected";
  // The button is round: as wide as the band of its face is high.
  hand->click(shown->frame.x + button->x + button->height / 2, shown->frame.y + button->midY());

  ASSERT_TRUE(world.awaitEvent("statistic.vpnConnect Protocol = ikev2; Server = " + std::string(ProductWorld::kNearServerName) +
                                   "; city = Amsterdam",
                               90s))
      << ::testing::PrintToString(world.events()) << world.hiveLog();
  EXPECT_TRUE(eventually(
      [&] {
        const auto picture = hand->capture(shown->id);
        return picture && pixelsOf(*picture, kConnectedGreen) >= 100 && pixelsOf(*picture, kDisconnectedRed) < 20;
      },
      30s))
      << "the window never read connected" << ::testing::PrintToString(world.events());

  ASSERT_EQ(world.quit(60s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
}

}  // namespace
}  // namespace vessora::testing
