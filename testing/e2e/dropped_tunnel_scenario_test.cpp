// A tunnel that goes without anyone asking: the OpenVPN the hive runs is
// killed outright under a connected tunnel. The application must say so
// within seconds, as a tunnel that dropped, and leave nothing of it behind;
// before, it kept showing "Connected" while nothing carried the traffic.
#include <signal.h>

#include <gtest/gtest.h>

#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using DroppedTunnelScenario = ConnectionScenario;

TEST_F(DroppedTunnelScenario, AnOpenVPNKilledUnderAConnectedTunnelEndsDisconnectedWithinSecondsLeavingNothing) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1}));
  const auto before = world.connectionTraces();
  start();
  ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << "\n" << world.hiveLog();
  const auto running = world.openVPNProcesses();
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(count("statistic.vpnDisconnect"), 0u) << dump();

  ASSERT_EQ(::kill(running.front(), SIGKILL), 0);
  EXPECT_TRUE(await("statistic.vpnDisconnect", 10s)) << "the dropped tunnel still reads as connected" << dump()
                                                      << "\n" << world.hiveLog();
  // The two files with the password, the hive's copies and its note of
  // OpenVPN go with the tunnel, not only at the quit.
  EXPECT_TRUE(eventually([&] { return world.connectionTraces() == before; }, 20s))
      << ::testing::PrintToString(world.connectionTraces());

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(noOpenVPNLeft());
  EXPECT_EQ(world.connectionTraces(), before);
}

}  // namespace
}  // namespace vessora::testing
