// The kill switch under the faults a real machine meets, with it stored on:
// the hive killed at each step of the start and of a connect, over OpenVPN
// and over IKEv2; the application killed at each step of a connect and of a
// server change. Nothing leaves the world outside a tunnel while the switch
// shows on, neither OpenVPN nor the IKE daemon outlives its owner and no
// password file stays once the next start is up.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "testing/e2e/connection_scenario.h"
#include "testing/e2e/hand_scenario.h"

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
  Step ikeDaemonRuns() {
    return {"the IKE daemon runs", [this] { return !world.ikeDaemonProcesses().empty(); }};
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
  // What an IKE daemon leaves of itself: the folder of its control socket
  // and configuration, and the hive's record of it.
  std::vector<std::string> ikeDaemonTraces() const {
    std::vector<std::string> found;
    for (const auto& line : world.connectionTraces()) {
      if (line.starts_with("file: ") && (line.find("/io.vessora.main.hive.ike") != std::string::npos ||
                                         line.find("/io.vessora.main.hive.charon") != std::string::npos)) {
        found.push_back(line);
      }
    }
    return found;
  }

  void quitLeavingNothing(const std::string& at) {
    ASSERT_EQ(world.quit(30s), 0) << at << ::testing::PrintToString(world.application().allLines());
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit after " << at;
    EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s))
        << "an IKE daemon outlives the quit after " << at << world.hiveLog();
    EXPECT_TRUE(eventually([&] { return credentialFiles().empty() && ikeDaemonTraces().empty(); }, 20s))
        << at << ::testing::PrintToString(credentialFiles()) << ::testing::PrintToString(ikeDaemonTraces());
  }

  // A start of its own for each step, its hive killed outright there. The
  // first step comes before the filter was ever on in this run (the last
  // quit lifted it): it must be on soon after the hive is back. From every
  // later step on it is on already and must stay so.
  void killTheHiveAtEachOf(const std::vector<Step>& steps) {
    for (std::size_t at = 0; at < steps.size(); ++at) {
      const std::string name = steps[at].name;
      start();
      ASSERT_TRUE(eventually(steps[at].reached, 90s)) << name << dump() << world.hiveLog();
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

  // The running application killed outright at `at`: nothing leaves, no
  // OpenVPN outlives it. The next start is closed from its first
  // evaluation on, then makes its own tunnel with its own two files, and
  // none of the killed run's is left; it runs on.
  void killTheApplicationThenStartAgain(const std::string& at) {
    ASSERT_TRUE(world.application().signal(SIGKILL));
    ASSERT_TRUE(world.application().awaitEnd(10s).has_value());
    EXPECT_EQ(leakedOver(4), 0) << "packets left outside a tunnel, application killed at " << at;
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the application killed at " << at;
    const auto killedRuns = credentialFiles(true);

    start();
    ASSERT_TRUE(await("navigate Route = main", 90s)) << at << dump();
    EXPECT_TRUE(nothingLeaks(world)) << "the next start is open after a kill at " << at;
    ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << at << dump() << world.hiveLog();
    EXPECT_EQ(world.openVPNProcesses().size(), 1u) << at;
    const auto own = credentialFiles(true);
    EXPECT_EQ(own.size(), 2u) << at << ::testing::PrintToString(own);
    std::vector<std::string> left;
    std::ranges::copy_if(killedRuns, std::back_inserter(left),
                         [&](const std::string& file) { return std::ranges::find(own, file) != own.end(); });
    EXPECT_EQ(left, std::vector<std::string>()) << "the killed run's files outlive the next start, killed at " << at;
  }
};

TEST_F(KillSwitchFaultScenario, AHiveKilledAtAnyStepOfTheStartOrOfAConnectComesBackWithTheFilter) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  ASSERT_NO_FATAL_FAILURE(killTheHiveAtEachOf({event("helper checked", "navigate Route = killSwitch(prepare)"),
                                               event("main screen", "navigate Route = main"), openVPNRuns(),
                                               event("connected", "statistic.vpnConnect")}));
}

TEST_F(KillSwitchFaultScenario, OverIKEv2AHiveKilledAtAnyStepOfAConnectComesBackWithTheFilterAndNoDaemonLeft) {
  // The protocol left automatic connects over IKEv2.
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1, .killSwitch = true, .vpnType = std::nullopt}));
  ASSERT_NO_FATAL_FAILURE(killTheHiveAtEachOf({event("helper checked", "navigate Route = killSwitch(prepare)"),
                                               event("main screen", "navigate Route = main"), ikeDaemonRuns(),
                                               event("connected", "statistic.vpnConnect Protocol = ikev2")}));
}

TEST_F(KillSwitchFaultScenario, AnApplicationKilledAtAnyStepOfAConnectLeavesItClosedAndTheNextStartAsStored) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  const std::vector<Step> steps = {event("refreshed", "navigate Route = killSwitch(refresh)"), openVPNRuns(),
                                   event("connected", "statistic.vpnConnect")};
  for (const auto& step : steps) {
    start();
    ASSERT_TRUE(eventually(step.reached, 90s)) << step.name << dump();
    ASSERT_NO_FATAL_FAILURE(killTheApplicationThenStartAgain(step.name));
    quitLeavingNothing(step.name);
  }
}

// The server changed by hand on a display of the test's own, as in the
// server change scenario.
class KillSwitchServerChangeFaultScenario : public KillSwitchFaultScenario, protected TestDesktop {
 protected:
  void SetUp() override {
    KillSwitchFaultScenario::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setUpDesktop();
    // Every start of the test shows its windows there.
    ::setenv("DISPLAY", display.name().c_str(), 1);
  }
  void TearDown() override {
    KillSwitchFaultScenario::TearDown();
    tearDownDesktop();
  }
};

TEST_F(KillSwitchServerChangeFaultScenario, AnApplicationKilledAtAnyStepOfAServerChangeLeavesItClosedAndTheNextStartAsStored) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  const std::string nearConnected = std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") +
                                    ProductWorld::kNearServerName;
  std::vector<int> nearOpenVPN;
  // From the pick on: the old tunnel going down, down for the delay before
  // the new connect, the new server's OpenVPN starting, the new tunnel up.
  const std::vector<Step> steps = {
      {"picked", [] { return true; }},
      event("old tunnel down", "statistic.vpnDisconnect"),
      {"the new OpenVPN runs",
       [&] {
         const auto running = world.openVPNProcesses();
         return !running.empty() && running != nearOpenVPN;
       }},
      event("connected to the new server",
            std::string("statistic.vpnConnect Port = 1194; Protocol = UDP; Server = ") + ProductWorld::kFarServerName)};
  // Each kill's next start connects to the best server, the near one, as
  // stored: the start of the next server change.
  auto known = tray->itemCount();
  start();
  for (const auto& step : steps) {
    const auto item = tray->awaitItem(60s, known);
    ASSERT_TRUE(item) << step.name << dump();
    ASSERT_TRUE(await(nearConnected, 90s)) << step.name << dump();
    nearOpenVPN = world.openVPNProcesses();
    const auto shown = popover(*item);
    ASSERT_TRUE(shown) << "no popover on the display";
    ASSERT_NO_FATAL_FAILURE(pickTheFarCity(*shown, [&](const std::string& prefix) { return await(prefix, 30s); }))
        << step.name << dump();
    ASSERT_TRUE(eventually(step.reached, 60s)) << step.name << dump();
    known = tray->itemCount();
    ASSERT_NO_FATAL_FAILURE(killTheApplicationThenStartAgain(step.name));
  }
  quitLeavingNothing("the last server change");
}

}  // namespace
}  // namespace vessora::testing
