// Connecting as a new installation has it: signed in, nothing chosen, the
// protocol left automatic, a person presses the connection panel's button
// and reads "Connected" on the window once the tunnel is up and the
// location seen through it has come back; pressed again, it reads "Not
// connected" within seconds, ready for the next press.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The status line's colours: "Connected" green, "Not connected" red, and
// the passing states ("Connecting…", "Disconnecting…") yellow.
constexpr std::uint32_t kConnectedGreen = 0x28d799;
constexpr std::uint32_t kDisconnectedRed = 0xe43b69;
constexpr std::uint32_t kPassingYellow = 0xffc341;

std::size_t pixelsOf(const DesktopHand::Picture& picture, std::uint32_t color) {
  return static_cast<std::size_t>(
      std::count_if(picture.pixels.begin(), picture.pixels.end(), [&](std::uint32_t pixel) { return near(pixel, color); }));
}

class ConnectByHandScenario : public HandScenario {
 protected:
  ConnectByHandScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}

  // Signed in from the keychain with the defaults, the popover open on the
  // main screen reading not connected: its connection button, in the
  // window's own places.
  std::optional<DesktopHand::Box> mainScreenNotConnected(std::optional<DesktopHand::TopLevel>& shown) {
    EXPECT_TRUE(world.storeCredentials());
    world.startOnDisplay(display.name());
    const auto item = tray->awaitItem();
    EXPECT_TRUE(item) << "the status item never reached the tray";
    if (!item) return std::nullopt;
    EXPECT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
    EXPECT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 60s));
    shown = popover(*item);
    EXPECT_TRUE(shown) << "no popover on the display";
    if (!shown) return std::nullopt;
    // Not connected, in red, beside the button: the green below is the
    // press's doing (the map's dot has a little). The screen slides in over
    // the loading one: the button is where two looks in a row find it.
    std::optional<DesktopHand::Box> button, before;
    const bool found = eventually([&] {
      before = std::exchange(button, std::nullopt);
      const auto picture = hand->capture(shown->id);
      if (!picture || !showsConnectButton(*picture) || pixelsOf(*picture, kDisconnectedRed) < 100) return false;
      button = bandOf(*picture, kConnectButtonFace, 25);
      return button == before && pixelsOf(*picture, kConnectedGreen) < 60;
    });
    EXPECT_TRUE(found) << "no main screen reading not connected";
    return found ? button : std::nullopt;
  }

  void press(const DesktopHand::TopLevel& shown, const DesktopHand::Box& button) {
    // The button is round: as wide as the band of its face is high.
    hand->click(shown.frame.x + button.x + button.height / 2, shown.frame.y + button.midY());
  }

  bool readsConnected(const DesktopHand::TopLevel& shown) const {
    const auto picture = hand->capture(shown.id);
    return picture && pixelsOf(*picture, kConnectedGreen) >= 100 && pixelsOf(*picture, kDisconnectedRed) < 20;
  }
  // Whether the location was asked for after the event `mark`, and
  // answered. Other lines may come between a request and its answer.
  bool locationAnsweredAfter(long mark) const {
    const auto events = world.eventsAfter(mark);
    const auto line = [](const auto& event) -> const std::string& { return event.second; };
    const auto asked = std::find_if(events.begin(), events.end(), [&](const auto& event) {
      return line(event) == "REQ https://" + world.provider().apiHost() + "/v1/ipgeo";
    });
    const auto answered =
        std::find_if(asked, events.end(), [&](const auto& event) { return line(event).starts_with("RESP"); });
    return answered != events.end() && line(*answered).starts_with("RESP (200)");
  }
  // Whether the window was brought up after the event `mark`.
  bool showAfter(long mark) const {
    const auto events = world.eventsAfter(mark);
    return std::any_of(events.begin(), events.end(),
                       [](const auto& event) { return event.second == "navigate Route = show"; });
  }
  // What the window shows, for a failure's message.
  std::string seen(const DesktopHand::TopLevel& shown) const {
    const auto picture = hand->capture(shown.id);
    if (!picture) return "no picture of the window";
    return "pixels: red " + std::to_string(pixelsOf(*picture, kDisconnectedRed)) + ", yellow " +
           std::to_string(pixelsOf(*picture, kPassingYellow)) + ", green " +
           std::to_string(pixelsOf(*picture, kConnectedGreen));
  }
  // A passing state ("Connecting…", "Reconnecting…", "Disconnecting…"),
  // neither connected nor not.
  bool readsPassing(const DesktopHand::TopLevel& shown) const {
    const auto picture = hand->capture(shown.id);
    return picture && pixelsOf(*picture, kPassingYellow) >= 100 && pixelsOf(*picture, kConnectedGreen) < 60 &&
           pixelsOf(*picture, kDisconnectedRed) < 20;
  }
  // "Not connected", and no passing state: the button takes a press.
  bool readsNotConnected(const DesktopHand::TopLevel& shown) const {
    const auto picture = hand->capture(shown.id);
    return picture && pixelsOf(*picture, kDisconnectedRed) >= 100 && pixelsOf(*picture, kPassingYellow) < 20 &&
           pixelsOf(*picture, kConnectedGreen) < 60;
  }
};

TEST_F(ConnectByHandScenario, WithTheDefaultsAPressOnConnectShowsConnectedOverIKEv2) {
  std::optional<DesktopHand::TopLevel> shown;
  const auto button = mainScreenNotConnected(shown);
  ASSERT_TRUE(button);
  press(*shown, *button);

  ASSERT_TRUE(world.awaitEvent("statistic.vpnConnect Protocol = ikev2; Server = " + std::string(ProductWorld::kNearServerName) +
                                   "; city = Amsterdam",
                               90s))
      << ::testing::PrintToString(world.events()) << world.hiveLog();
  EXPECT_TRUE(eventually([&] { return readsConnected(*shown); }, 30s))
      << "the window never read connected" << ::testing::PrintToString(world.events());

  ASSERT_EQ(world.quit(60s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
}

// A disconnect by hand reads "Not connected" within seconds, each time,
// whatever the location asked for at the disconnect does: before, a
// location request begun while the tunnel was still being taken down got no
// answer, and the panel read "Disconnecting…" with a dead button until its
// retry half a minute later (31 s). A quiet machine reads it within 3 s; at
// five times its cores' load 5.7 s was seen, so the bound is half the stall.
TEST_F(ConnectByHandScenario, TwentyIKEv2ConnectsAndDisconnectsByHandEachReadNotConnectedWellBeforeTheStall) {
  constexpr auto kBound = 15s;
  constexpr int kCycles = 20;
  std::optional<DesktopHand::TopLevel> shown;
  const auto button = mainScreenNotConnected(shown);
  ASSERT_TRUE(button);
  std::vector<double> slow, unanswered;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // Each press on a "Not connected" must connect: the button works.
    const long connectMark = world.lastEventMark();
    press(*shown, *button);
    ASSERT_TRUE(eventually([&] { return readsConnected(*shown); }, 60s))
        << "the window never read connected" << ::testing::PrintToString(world.events()) << world.hiveLog();
    // "Connected" brings the window up again; a press while it comes up
    // would go nowhere.
    ASSERT_TRUE(eventually([&] { return showAfter(connectMark); }, 10s));
    std::this_thread::sleep_for(500ms);
    const long mark = world.lastEventMark();
    press(*shown, *button);
    const auto pressed = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed); };
    // Waited for longer than allowed, so that one slow disconnect does not
    // hide how the others went.
    ASSERT_TRUE(eventually([&] { return readsNotConnected(*shown); }, 60s))
        << "the window never read not connected; " << seen(*shown) << ::testing::PrintToString(world.eventsAfter(mark));
    if (since() > kBound) slow.push_back(since().count());
    // The location asked for at the disconnect is answered, not lost with
    // the tunnel.
    ASSERT_TRUE(eventually([&] { return locationAnsweredAfter(mark); }, 60s))
        << "the location was never answered" << ::testing::PrintToString(world.events());
    if (since() > kBound) unanswered.push_back(since().count());
  }
  EXPECT_EQ(slow, std::vector<double>()) << "disconnects that took too long to read not connected (s)";
  EXPECT_EQ(unanswered, std::vector<double>()) << "disconnects whose location took too long (s)";
  // The last one's button works too.
  press(*shown, *button);
  EXPECT_TRUE(eventually([&] { return readsConnected(*shown); }, 60s)) << "the window never read connected";

  ASSERT_EQ(world.quit(60s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
}

// OpenVPN restarts its connection by itself when its server stops
// answering (the world's servers ask for a ping every 2 s, and the client
// restarts after 10 s without one): the window follows it, "Reconnecting…"
// while nothing passes and "Connected" once it is back. Before, it read
// "Connected" all along.
TEST_F(ConnectByHandScenario, OverOpenVPNADeadServerReadsReconnectingWithinItsKeepaliveAndConnectedOnceItIsBack) {
  // A first start makes the settings record, which then takes OpenVPN.
  ASSERT_TRUE(world.storeCredentials());
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  ASSERT_TRUE(world.storeConnectionSettings({.proto = "UDP", .port = 1194, .preferredServer = 0}));
  std::optional<DesktopHand::TopLevel> shown;
  const auto button = mainScreenNotConnected(shown);
  ASSERT_TRUE(button);
  press(*shown, *button);
  ASSERT_TRUE(world.awaitEvent("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = " +
                                   std::string(ProductWorld::kNearServerName) + "; Vpn = openvpn; city = Amsterdam",
                               90s))
      << ::testing::PrintToString(world.events()) << world.hiveLog();
  ASSERT_TRUE(eventually([&] { return readsConnected(*shown); }, 30s)) << "the window never read connected";
  const long mark = world.lastEventMark();
  // This tunnel's events since the server died.
  const auto since = [&](const std::string& prefix) {
    const auto events = world.eventsAfter(mark);
    return std::count_if(events.begin(), events.end(), [&](const auto& event) { return event.second.starts_with(prefix); });
  };

  ASSERT_TRUE(world.openVPN()->killServers(ProductWorld::kNearServer));
  EXPECT_TRUE(eventually([&] { return readsPassing(*shown); }, 20s)) << "a dead server still reads connected";
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(readsPassing(*shown)) << "it must not read connected while nothing passes";
  // Passing, not down: OpenVPN keeps trying, and the tunnel was not ended.
  EXPECT_EQ(since("statistic.vpnDisconnect"), 0) << ::testing::PrintToString(world.events());

  ASSERT_TRUE(world.openVPN()->restartServers(ProductWorld::kNearServer));
  EXPECT_TRUE(eventually([&] { return readsConnected(*shown); }, 90s)) << "the window never read connected again"
                                                                       << ::testing::PrintToString(world.events());
  EXPECT_GT(since("statistic.vpnConnect Port"), 0) << "OpenVPN's completion was not followed";
  EXPECT_EQ(since("statistic.vpnDisconnect"), 0) << ::testing::PrintToString(world.events());
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.openVPNProcesses().empty(); }, 20s)) << "OpenVPN outlives the quit";
}

// Connected over OpenVPN with the kill switch on, the server dies, and
// while OpenVPN brings the tunnel back by itself ("Reconnecting…") the
// person switches the kill switch off and on again on the main screen. The
// rules that come with the switch keep the server reachable, as the
// connected ones do: once the server is back the tunnel is too. Before, the
// rules of no tunnel kept OpenVPN from its server, and the window read
// "Reconnecting…" for good.
TEST_F(ConnectByHandScenario, OverOpenVPNTheKillSwitchMovedWhileTheTunnelComesBackByItselfLetsItBack) {
  // The main screen's kill-switch row, its switch at the right end.
  constexpr int kKillSwitchX = 258, kKillSwitchY = 334;
  // The UDP server's end of the near server's tunnel.
  constexpr const char* kTunnelPeer = "10.8.77.1";
  ASSERT_TRUE(world.storeCredentials());
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  ASSERT_TRUE(world.storeConnectionSettings({.proto = "UDP", .port = 1194, .preferredServer = 0, .killSwitch = true}));
  std::optional<DesktopHand::TopLevel> shown;
  const auto button = mainScreenNotConnected(shown);
  ASSERT_TRUE(button);
  press(*shown, *button);
  ASSERT_TRUE(eventually([&] { return readsConnected(*shown); }, 90s))
      << "the window never read connected" << ::testing::PrintToString(world.events()) << world.hiveLog();
  ASSERT_TRUE(eventually([&] { return world.answersPing(kTunnelPeer); }, 30s)) << "no traffic through the tunnel";

  ASSERT_TRUE(world.openVPN()->killServers(ProductWorld::kNearServer));
  ASSERT_TRUE(eventually([&] { return readsPassing(*shown); }, 30s)) << "a dead server still reads connected";
  // A click while the window is brought up again goes nowhere, as a
  // person's does: that one click is given again once it is up.
  const auto moveSwitchTo = [&](const char* stored) {
    const auto moved = [&](std::chrono::seconds limit) {
      return eventually(
          [&] { return world.storedValues("Settings", "killSwitchEnabled") == std::vector<std::string>{stored}; }, limit);
    };
    const long mark = world.lastEventMark();
    hand->click(shown->frame.x + kKillSwitchX, shown->frame.y + kKillSwitchY);
    if (moved(10s)) return true;
    if (!showAfter(mark)) return false;
    std::this_thread::sleep_for(500ms);
    hand->click(shown->frame.x + kKillSwitchX, shown->frame.y + kKillSwitchY);
    return moved(20s);
  };
  ASSERT_TRUE(moveSwitchTo("0")) << "the switch was not moved off" << ::testing::PrintToString(world.events());
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(moveSwitchTo("1")) << "the switch was not moved on" << ::testing::PrintToString(world.events());
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(readsPassing(*shown)) << "the server is still dead";

  ASSERT_TRUE(world.openVPN()->restartServers(ProductWorld::kNearServer));
  EXPECT_TRUE(eventually([&] { return readsConnected(*shown); }, 90s))
      << "the tunnel never came back; " << seen(*shown) << ::testing::PrintToString(world.events()) << world.hiveLog();
  EXPECT_TRUE(eventually([&] { return world.answersPing(kTunnelPeer); }, 30s)) << "no traffic through the tunnel";
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.openVPNProcesses().empty(); }, 20s)) << "OpenVPN outlives the quit";
}

}  // namespace
}  // namespace vessora::testing
