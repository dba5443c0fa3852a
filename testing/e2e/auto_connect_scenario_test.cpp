// Automatic connection as the preferences offer it: for each choice of
// server the main screen connects on its own once the catalogue is in,
// through the reconnection the engine makes for a change of server (0.42 s
// after the tunnel reports disconnected, then 5.0 s); with none chosen it
// connects nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using AutoConnectScenario = ConnectionScenario;

// The seconds between the first `from` event and the first `to` event after
// it, by the log's own time stamps; negative when either is missing.
double secondsBetween(const std::vector<std::pair<double, std::string>>& events, const std::string& from,
                      const std::string& to) {
  const auto start = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.second.starts_with(from); });
  const auto end = std::find_if(start, events.end(), [&](const auto& e) { return e.second.starts_with(to); });
  return end == events.end() ? -1 : end->first - start->first;
}

TEST_F(AutoConnectScenario, EachChoiceOfServerConnectsAfterTheReconnectionDelayAndNoChoiceConnectsNothing) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1}));
  for (const int choice : {1, 2, 3}) {
    SCOPED_TRACE(choice);
    ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = choice}));
    start();
    ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
    ASSERT_TRUE(await("statistic.vpnConnect", 60s)) << dump() << "\n" << world.hiveLog();
    // The nearest server, as the account's location has it.
    if (choice == 1) {
      EXPECT_EQ(count(std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") +
                      ProductWorld::kNearServerName),
                1u);
    }
    EXPECT_EQ(world.openVPNProcesses().size(), 1u);
    EXPECT_EQ(count("Config "), 1u) << dump();
    ASSERT_EQ(world.quit(120s), 0);
    EXPECT_TRUE(noOpenVPNLeft());
    // The catalogue's last step posts the refresh right after the server
    // was chosen; the connect follows the reconnection's delay. The delay
    // counts from the choice, which the refresh's log line can follow by
    // some milliseconds on a busy main queue (5.406 s was seen).
    const auto waited = secondsBetween(world.eventsAfter(mark_), "navigate Route = killSwitch(refresh)", "Config ");
    EXPECT_GE(waited, 5.3) << dump();
    // A second round of the delay would start a second connect, which the
    // count of connects above catches whatever the machine's load. What
    // the bound catches is a connect that waits for something else: a
    // helper's return or the next catalogue refresh, half a minute and
    // more. The main queue of a machine at several times its cores' load
    // adds seconds (12.0 s was seen at 5 times), so the bound keeps well
    // clear of them.
    EXPECT_LT(waited, 20.0) << dump();
  }

  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 0}));
  start();
  ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(count("Config "), 0u) << dump();
  EXPECT_TRUE(world.openVPNProcesses().empty());
  EXPECT_EQ(world.quit(120s), 0);
}

}  // namespace
}  // namespace vessora::testing
