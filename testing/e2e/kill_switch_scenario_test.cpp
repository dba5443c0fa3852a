// The kill switch as a person relies on it: with it on, a tunnel whose
// server dies lets nothing out of the world but the way back to the server,
// the tunnel comes back when the server does, and switching it off gives
// the resolver back exactly as it was; over IKEv2 too, and through a hive
// killed under it.

#include <gtest/gtest.h>

#include "platform/base/file_contents.h"
#include "testing/e2e/connection_scenario.h"
#include "testing/integration/ikev2_responder.h"
#include "testing/integration/open_vpn_rig.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using KillSwitchScenario = ConnectionScenario;

// The UDP server's end of the near server's tunnel.
constexpr const char* kTunnelPeer = "10.8.77.1";

std::string resolver() {
  return fileContents("/etc/resolv.conf").value_or("");
}

TEST_F(KillSwitchScenario, ATunnelThatDropsLeaksNothingComesBackAndSwitchingOffRestoresTheResolver) {
  const auto original = resolver();
  // Over UDP: over TCP the kill switch is not offered.
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  start();
  ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump();
  ASSERT_TRUE(eventually([&] { return world.answersPing(kTunnelPeer); }, 20s)) << "no traffic through the tunnel";
  // The connected rules follow the tunnel within seconds, the resolver
  // pinned with them.
  EXPECT_TRUE(eventually([&] { return nothingLeaks(world); }, 30s)) << "packets leave outside the tunnel";
  EXPECT_TRUE(eventually([&] { return resolver() != original; }, 30s)) << "the resolver was not pinned";
  EXPECT_TRUE(eventually([&] { return world.answersPing(kTunnelPeer); }, 30s)) << "the rules hold the tunnel too";

  ASSERT_TRUE(world.openVPN()->killServers(ProductWorld::kNearServer));
  ASSERT_TRUE(eventually([&] { return !world.answersPing(kTunnelPeer); }, 30s));
  // Whatever the application and OpenVPN do about the drop meanwhile,
  // nothing but the way back to the server leaves.
  ASSERT_TRUE(world.resetDepartures());
  for (int round = 0; round < 4; ++round) {
    sendProbes();
    std::this_thread::sleep_for(3s);
  }
  const auto dropped = world.departures();
  EXPECT_EQ(dropped.elsewhere, 0) << "packets left outside the tunnel";
  EXPECT_GT(dropped.toServers, 0) << "OpenVPN did not try to come back";

  ASSERT_TRUE(world.openVPN()->restartServers(ProductWorld::kNearServer));
  EXPECT_TRUE(eventually([&] { return world.answersPing(kTunnelPeer); }, 90s)) << "the tunnel did not come back\n"
                                                                               << dump();
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);
  EXPECT_TRUE(nothingLeaks(world));

  // Quitting lifts the filter; switched off, as the preferences store it,
  // the next start leaves it off and the resolver the user's own, byte for
  // byte.
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(noOpenVPNLeft());
  ASSERT_TRUE(world.storeConnectionSettings({.proto = "UDP", .port = 1194, .preferredServer = 0, .killSwitch = false}));
  start();
  ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
  EXPECT_EQ(resolver(), original);
  EXPECT_FALSE(nothingLeaks(world)) << "the filter still holds with the kill switch off";
  EXPECT_EQ(world.quit(120s), 0);
  EXPECT_EQ(resolver(), original);
}

TEST_F(KillSwitchScenario, OverIKEv2NothingLeaksWhileTheTunnelIsUpDroppedBackOrItsHiveKilled) {
  // The server's own address, reached only through its tunnel.
  constexpr const char* kInside = "10.231.79.1";
  const auto original = resolver();
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1, .killSwitch = true, .vpnType = std::nullopt}));
  const auto connectAndHold = [&](const char* when) {
    SCOPED_TRACE(when);
    start();
    ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << world.hiveLog();
    ASSERT_TRUE(eventually([&] { return world.answersPing(kInside); }, 20s)) << "no traffic through the tunnel";
    // The connected rules bind the tunnel's device: what goes through it
    // passes, nothing else leaves.
    EXPECT_TRUE(eventually([&] { return nothingLeaks(world); }, 30s)) << "packets leave outside the tunnel";
    EXPECT_TRUE(eventually([&] { return resolver() != original; }, 30s)) << "the resolver was not pinned";
    EXPECT_TRUE(world.answersPing(kInside)) << "the rules hold the tunnel too";
  };
  const auto holdsFor = [&](std::chrono::seconds span) {
    ASSERT_TRUE(world.resetDepartures());
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
      sendProbes();
      std::this_thread::sleep_for(2s);
    }
    EXPECT_EQ(world.departures().elsewhere, 0) << "packets left outside the tunnel";
  };
  connectAndHold("the first connect");

  // The server dies: its missed liveness checks take the tunnel down, and
  // the application's switch to the rules of no tunnel lets nothing out.
  ASSERT_TRUE(world.openVPN()->ikev2()->kill());
  ASSERT_TRUE(eventually([&] { return !world.answersPing(kInside); }, 30s));
  holdsFor(40s);
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 30s)) << "the dropped tunnel's daemon stays";

  // Back: the server again, and the next start's automatic connection.
  ASSERT_TRUE(world.openVPN()->ikev2()->restart());
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  connectAndHold("back");

  // The hive killed while connected: its daemon and tunnel outlive it until
  // the next hive stops them; the filter holds throughout.
  ASSERT_TRUE(world.killHive());
  holdsFor(20s);
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 60s))
      << "the next hive left the killed one's daemon running\n" << world.hiveLog();
  EXPECT_TRUE(nothingLeaks(world));

  ASSERT_EQ(world.quit(120s), 0);
  EXPECT_EQ(resolver(), original);
}

}  // namespace
}  // namespace vessora::testing
