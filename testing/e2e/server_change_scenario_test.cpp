// Changing server while connected, as a person does it: the server list
// opened from the main screen's location panel, another city picked by
// hand. The engine takes the old tunnel down and connects to the new
// server once the reconnection's delay has passed (0.42 s after the old
// tunnel reports disconnected, then 5.0 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>

#include "platform/system/command_runner.h"
#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The far server's UDP tunnel: its end and the subnet its clients get.
constexpr const char* kFarTunnelPeer = "10.8.79.1";
constexpr const char* kFarTunnelSubnet = "10.8.79.";
constexpr const char* kNearTunnelPeer = "10.8.77.1";

class ServerChangeScenario : public HandScenario {
 protected:
  ServerChangeScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}

  // The time stamp of the first event of this start that begins with
  // `prefix` after the one at `from` (an index into `events`), and its index.
  static std::optional<std::pair<double, std::size_t>> firstAfter(
      const std::vector<std::pair<double, std::string>>& events, std::size_t from, const std::string& prefix) {
    for (auto at = from; at < events.size(); ++at) {
      if (events[at].second.starts_with(prefix)) return std::pair{events[at].first, at};
    }
    return std::nullopt;
  }
  bool awaitPrefix(const std::string& prefix, std::chrono::seconds limit) const {
    return eventually([&] { return firstAfter(world.eventsAfter(mark_), 0, prefix).has_value(); }, limit);
  }
  // The tunnel's own address, as the interface has it; empty without one.
  static std::string tunnelAddress() {
    const auto listed = system::runCommand("/usr/sbin/ip", {"-4", "-o", "addr", "show", "dev", "tun0"}, 10s).output;
    const auto at = listed.find("inet ");
    return at == std::string::npos ? std::string() : listed.substr(at + 5, listed.find(' ', at + 5) - at - 5);
  }
  // Files the connections made, beyond what was there before any.
  std::set<std::string> connectionFiles(const std::set<std::string>& before) const {
    std::set<std::string> files;
    for (const auto& line : world.connectionTraces()) {
      if (line.starts_with("file: ") && !before.contains(line)) files.insert(line);
    }
    return files;
  }
  std::string dump() const {
    std::string text;
    for (const auto& [at, line] : world.eventsAfter(mark_)) text += "\n  " + std::to_string(at) + " " + line;
    return text;
  }

  long mark_ = 0;
};

TEST_F(ServerChangeScenario, ACityPickedWhileConnectedReplacesTheTunnelAfterTheReconnectionDelayLeavingNothingOfTheOld) {
  // A first start signs in and makes the settings record; the second
  // connects by itself to the best server, the near one.
  ASSERT_TRUE(world.storeCredentials());
  world.startOnDisplay(display.name());
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  ASSERT_EQ(world.quit(120s), 0);
  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 1}));
  const auto traces = world.connectionTraces();
  const std::set<std::string> before(traces.begin(), traces.end());
  mark_ = world.lastEventMark();
  world.startOnDisplay(display.name());
  const auto item = tray->awaitItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(awaitPrefix(std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") +
                              ProductWorld::kNearServerName, 90s)) << dump();
  ASSERT_TRUE(eventually([&] { return world.answersPing(kNearTunnelPeer); }, 20s)) << "no traffic through the first tunnel";
  const auto nearOpenVPN = world.openVPNProcesses();
  ASSERT_EQ(nearOpenVPN.size(), 1u);
  const auto nearFiles = connectionFiles(before);
  EXPECT_FALSE(nearFiles.empty()) << "the first connection made no file: the check below would see nothing";

  // By hand, the far server's city from the list.
  const auto shown = popover(*item);
  ASSERT_TRUE(shown) << "no popover on the display";
  ASSERT_NO_FATAL_FAILURE(pickTheFarCity(*shown, [&](const std::string& prefix) { return awaitPrefix(prefix, 30s); }))
      << dump();

  const std::string farConnected = std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") +
                                   ProductWorld::kFarServerName;
  ASSERT_TRUE(awaitPrefix(farConnected, 60s)) << dump();

  // The old tunnel went down, then the new one came up, to the far server.
  const auto events = world.eventsAfter(mark_);
  // The pick hands the server on (which saves it) before it posts `back`;
  // under load that can outlast the 0.42 s before the old tunnel goes down,
  // so its disconnect is looked for from the list's opening, which the
  // clicks waited for.
  const auto listed = firstAfter(events, 0, "navigate Route = servers");
  ASSERT_TRUE(listed);
  const auto disconnected = firstAfter(events, listed->second,
                                       std::string("statistic.vpnDisconnect Port = 1194; Protocol = UDP; Server = ") +
                                           ProductWorld::kNearServerName);
  ASSERT_TRUE(disconnected) << "the old tunnel never reported disconnected" << dump();
  const auto configured = firstAfter(events, disconnected->second, "Config ");
  const auto connected = firstAfter(events, disconnected->second, farConnected);
  ASSERT_TRUE(configured && connected) << dump();
  // Nothing connects during the delay, and nothing to the old server
  // after it: the far server's connect is the first one once the old
  // tunnel is down.
  EXPECT_LT(configured->second, connected->second);
  EXPECT_EQ(std::ranges::count_if(events.begin() + static_cast<std::ptrdiff_t>(disconnected->second), events.end(),
                                  [](const auto& event) { return event.second.starts_with("Config "); }),
            1) << dump();
  EXPECT_FALSE(firstAfter(events, disconnected->second,
                          std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") +
                              ProductWorld::kNearServerName)) << dump();
  const double delay = configured->first - disconnected->first;
  // The move waits 5.42 s. A second round would connect twice, which the
  // single connect checked above catches whatever the load; the bound
  // catches a move that waits for something else (a helper's return, the
  // next catalogue refresh: half a minute and more). The state reaches
  // the engine through the main queue, which a machine at several times
  // its cores' load delays by seconds (12.15 s was seen at 5 times), so
  // the bound keeps well clear of them.
  EXPECT_GE(delay, 5.3) << dump();
  EXPECT_LT(delay, 20.0) << dump();
  // On top of it, what the far server's OpenVPN takes to come up.
  std::cout << "server change: connect " << delay << " s, connected " << connected->first - disconnected->first
            << " s after the old tunnel's disconnected (OpenVPN up " << connected->first - configured->first
            << " s after the connect)\n";

  // The tunnel's real state: one OpenVPN, not the old one; the far
  // server's address and traffic through it; the near tunnel gone.
  const auto farOpenVPN = world.openVPNProcesses();
  ASSERT_EQ(farOpenVPN.size(), 1u);
  EXPECT_NE(farOpenVPN.front(), nearOpenVPN.front());
  EXPECT_TRUE(tunnelAddress().starts_with(kFarTunnelSubnet)) << tunnelAddress();
  EXPECT_TRUE(eventually([&] { return world.answersPing(kFarTunnelPeer); }, 20s)) << "no traffic through the new tunnel";
  EXPECT_FALSE(world.answersPing(kNearTunnelPeer));
  // Of the old connection's files, only the hive's record of the OpenVPN it
  // runs stays (it names the new one now).
  std::vector<std::string> left;
  std::ranges::set_intersection(nearFiles, connectionFiles(before), std::back_inserter(left));
  std::erase_if(left, [](const std::string& line) {
    return line.ends_with("/io.vessora.main.hive.openvpn") || std::filesystem::is_directory(line.substr(6));
  });
  EXPECT_EQ(left, std::vector<std::string>());

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.openVPNProcesses().empty(); }, 20s)) << "OpenVPN outlives the quit";
  EXPECT_EQ(world.connectionTraces(), traces);
}

}  // namespace
}  // namespace vessora::testing
