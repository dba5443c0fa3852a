// Connecting as a person who asked for automatic connection: the installed
// application, through its installed hive, to real OpenVPN servers over UDP
// and over TCP, on each port the catalogue lists, and, with the protocol
// left automatic, over IKEv2; the location is asked for once connected;
// quitting takes the tunnel down and leaves nothing of it behind.
#include <gtest/gtest.h>

#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using ConnectScenario = ConnectionScenario;

// Whether the location was asked for, and answered, once the tunnel was up.
bool locationAskedOnceConnected(const std::vector<std::string>& events, const std::string& apiHost) {
  const auto connected = std::find_if(events.rbegin(), events.rend(), [](const std::string& line) {
    return line.starts_with("statistic.vpnConnect");
  });
  if (connected == events.rend()) return false;
  const auto asked = std::find(events.rbegin(), connected, "REQ https://" + apiHost + "/v1/ipgeo");
  if (asked == connected) return false;
  // Other lines may come between a request and its answer.
  const auto answered = std::find_if(asked.base(), events.end(), [](const std::string& line) {
    return line.starts_with("RESP");
  });
  return answered != events.end() && answered->starts_with("RESP (200)");
}

TEST_F(ConnectScenario, OverUDPAndOverTCPTheTunnelCarriesTrafficAndQuittingLeavesNothingBehind) {
  struct Transport {
    const char* proto;
    int port;
    // The near server's end of the tunnel: each transport's server hands
    // out a subnet of its own.
    const char* tunnelPeer;
  };
  const Transport transports[] = {{"UDP", 1194, "10.8.77.1"}, {"TCP", 443, "10.8.78.1"}};
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1}));
  const auto before = world.connectionTraces();

  for (const auto& transport : transports) {
    SCOPED_TRACE(transport.proto);
    ASSERT_TRUE(world.storeConnectionSettings({.proto = transport.proto, .port = transport.port, .preferredServer = 1}));
    EXPECT_FALSE(world.answersPing(transport.tunnelPeer));
    start();
    ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << "\n" << world.hiveLog();
    EXPECT_EQ(world.openVPNProcesses().size(), 1u);
    EXPECT_TRUE(eventually([&] { return world.answersPing(transport.tunnelPeer); }, 20s)) << "no traffic through the tunnel";
    // What the location panel shows through the tunnel.
    EXPECT_TRUE(eventually([&] { return locationAskedOnceConnected(world.events(), world.provider().apiHost()); }, 30s))
        << dump();

    ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit";
    EXPECT_FALSE(world.answersPing(transport.tunnelPeer));
    EXPECT_EQ(world.connectionTraces(), before);
  }
}

// A provider's servers answer on every transport and port its client
// offers, so the pair chosen is the pair the tunnel runs over: none falls
// back to another.
TEST_F(ConnectScenario, OverEachTransportOnEachPortTheCatalogueListsTheTunnelRunsOverThatPair) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({}));
  for (const char* transport : ProviderRig::kOpenVPNTransports) {
    for (const int port : ProviderRig::kOpenVPNPorts) {
      SCOPED_TRACE(std::string(transport) + " " + std::to_string(port));
      ASSERT_TRUE(world.storeConnectionSettings({.proto = transport, .port = port, .preferredServer = 1}));
      start();
      ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << "\n" << world.hiveLog();
      EXPECT_EQ(count("statistic.vpnConnect Port = " + std::to_string(port) + "; Protocol = " + transport + ";"), 1u)
          << dump();
      ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
      EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit";
    }
  }
}

TEST_F(ConnectScenario, WithTheProtocolLeftAutomaticItConnectsOverIKEv2AndQuittingLeavesNothingBehind) {
  // The server's own address, reached only through its tunnel.
  constexpr const char* kInside = "10.231.79.1";
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1, .vpnType = std::nullopt}));
  const auto before = world.connectionTraces();
  EXPECT_FALSE(world.answersPing(kInside));
  start();
  ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << "\n" << world.hiveLog();
  EXPECT_GT(count("statistic.vpnConnect Protocol = ikev2"), 0u) << dump();
  EXPECT_TRUE(world.openVPNProcesses().empty());
  EXPECT_EQ(world.ikeDaemonProcesses().size(), 1u);
  EXPECT_TRUE(eventually([&] { return world.answersPing(kInside); }, 20s)) << "no traffic through the tunnel";

  ASSERT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
  EXPECT_FALSE(world.answersPing(kInside));
  EXPECT_EQ(world.connectionTraces(), before) << world.hiveLog() << dump();
}

}  // namespace
}  // namespace vessora::testing
