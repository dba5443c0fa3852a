// The kill switch under the faults a real machine meets, with it stored on:
// the hive killed at each step of the start and of a connect, the
// application killed at each step of a connect. Nothing leaves the world
// outside a tunnel while the switch shows on, OpenVPN does not outlive its
// owner and no password file stays once the next start is up.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class KillSwitchFaultScenario : public ConnectionScenario {
 protected:
  struct Step {
    const char* name;
    std::function<bool()> reached;
  };

  Step event(const char* name, std::string prefix) {
    return {name, [this, prefix = std::move(prefix)] { return count(prefix) > 0; }};
  }
  Step openVPNRuns() {
    return {"OpenVPN runs", [this] { return !world.openVPNProcesses().empty(); }};
  }

  // Rounds of probes over `rounds` × 2 s; the packets of them that left
  // the world outside a tunnel.
  long leakedOver(int rounds) {
    if (!world.resetDepartures() && !world.resetDepartures()) return -1;
    for (int round = 0; round < rounds; ++round) {
      sendProbes();
      std::this_thread::sleep_for(1400ms);
    }
    return world.departures().elsewhere;
  }

  // The application's OpenVPN files (the password among them) and the
  // hive's copies of them, among the traces of a connection.
  std::vector<std::string> credentialFiles(bool applicationOnly = false) const {
    std::vector<std::string> found;
    for (const auto& line : world.connectionTraces()) {
      if (!line.starts_with("file: ")) continue;
      const auto copies = line.find("/copies/");
      const bool hiveCopy = copies != std::string::npos && line.find('/', copies + 8) != std::string::npos;
      if (line.find("/ovpn-") != std::string::npos || (hiveCopy && !applicationOnly)) found.push_back(line);
    }
    return found;
  }

  void quitLeavingNothing(const std::string& at) {
    ASSERT_EQ(world.quit(30s), 0) << at << ::testing::PrintToString(world.application().allLines());
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit after " << at;
    EXPECT_TRUE(eventually([&] { return credentialFiles().empty(); }, 20s))
        << at << ::testing::PrintToString(credentialFiles());
  }
};

TEST_F(KillSwitchFaultScenario, AHiveKilledAtAnyStepOfTheStartOrOfAConnectComesBackWithTheFilter) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  // The first step comes before the filter was ever on in this run (the
  // last quit lifted it): it must be on soon after the hive is back. From
  // every later step on it is on already and must stay so.
  const std::vector<Step> steps = {event("helper checked", "navigate Route = killSwitch(prepare)"),
                                   event("main screen", "navigate Route = main"), openVPNRuns(),
                                   event("connected", "statistic.vpnConnect")};
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const std::string name = steps[at].name;
    start();
    ASSERT_TRUE(eventually(steps[at].reached, 90s)) << name << dump();
    ASSERT_TRUE(world.killHive()) << name;
    if (at == 0) {
      EXPECT_TRUE(eventually([&] { return nothingLeaks(world); }, 30s))
          << "the filter never came back: " << name << dump() << world.hiveLog()
          << ::testing::PrintToString(world.application().allLines());
    }
    EXPECT_EQ(leakedOver(6), 0) << "packets left outside a tunnel, hive killed at " << name;
    quitLeavingNothing(name);
  }
}

TEST_F(KillSwitchFaultScenario, AnApplicationKilledAtAnyStepOfAConnectLeavesItClosedAndTheNextStartAsStored) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  const std::vector<Step> steps = {event("refreshed", "navigate Route = killSwitch(refresh)"), openVPNRuns(),
                                   event("connected", "statistic.vpnConnect")};
  for (const auto& step : steps) {
    const std::string name = step.name;
    start();
    ASSERT_TRUE(eventually(step.reached, 90s)) << name << dump();
    ASSERT_TRUE(world.application().signal(SIGKILL));
    ASSERT_TRUE(world.application().awaitEnd(10s).has_value());
    EXPECT_EQ(leakedOver(4), 0) << "packets left outside a tunnel, application killed at " << name;
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the application killed at " << name;

    // The next start: closed from its first evaluation on, then its own
    // tunnel with its own two files, none of the killed run's.
    start();
    ASSERT_TRUE(await("navigate Route = main", 90s)) << name << dump();
    EXPECT_TRUE(nothingLeaks(world)) << "the next start is open after a kill at " << name;
    ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << name << dump() << world.hiveLog();
    EXPECT_EQ(world.openVPNProcesses().size(), 1u) << name;
    EXPECT_EQ(credentialFiles(true).size(), 2u) << name << ::testing::PrintToString(credentialFiles(true));
    quitLeavingNothing(name);
  }
}

}  // namespace
}  // namespace vessora::testing
