// The hive killed outright during a start whose kill switch is stored on,
// at each step up to the filter's first rules: on the route to the helper
// check, inside the check (its version request on the way), right after the
// check's answer and at the kill switch's preparation. Its supervisor
// brings a new hive within about a second; that is a hive gone for a
// moment, not one to install again. The start goes on to the main screen
// with the filter in place, connects as stored, and nothing leaves the
// world outside a tunnel while the window shows the switch on.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/e2e/connection_scenario.h"
#include "testing/e2e/processes.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class StartKillScenario : public ConnectionScenario {
 protected:
  struct Step {
    const char* name;
    // Brings the start to the step; false when it never got there.
    std::function<bool()> reach;
  };

  Step at(const char* name, std::string event) {
    return {name, [this, event = std::move(event)] { return await(event, 90s); }};
  }
  // The hive stopped as the check is asked for, so that its version
  // request is on the way, unanswered, when the kill comes.
  Step insideTheCheck() {
    return {"inside the check", [this] {
              if (!await("navigate Route = hive(check)", 90s)) return false;
              const auto hives = programsHere("io.vessora.main.hive");
              if (hives.size() != 1 || ::kill(hives.front(), SIGSTOP) != 0) return false;
              return await("Helper link state = initializing", 30s);
            }};
  }

  void killTheHiveAtEachOf(const std::vector<Step>& steps, const std::string& connected) {
    for (const auto& step : steps) {
      const std::string name = step.name;
      start();
      ASSERT_TRUE(step.reach()) << name << dump() << world.hiveLog();
      ASSERT_TRUE(world.killHive()) << name;
      ASSERT_TRUE(await("navigate Route = main", 90s)) << name << dump() << world.hiveLog();
      // The switch shows on from here: the filter must hold already.
      EXPECT_TRUE(nothingLeaks(world)) << "the main screen came over an open filter, hive killed " << name << dump()
                                       << killSwitchLines();
      EXPECT_EQ(leakedOver(3), 0) << "packets left outside a tunnel, hive killed " << name;
      EXPECT_TRUE(await(connected, 90s)) << "no connection as stored, hive killed " << name << dump()
                                         << world.hiveLog();
      EXPECT_EQ(count("Helper link state = requireUpdate"), 0u) << "taken for a hive to install: " << name << dump();
      EXPECT_EQ(count("navigate Route = hive(install)"), 0u) << name << dump();
      ASSERT_EQ(world.quit(30s), 0) << name << ::testing::PrintToString(world.application().allLines());
      EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit after " << name;
      EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s))
          << "an IKE daemon outlives the quit after " << name;
    }
  }

  // What the kill switch wrote of its evaluations, for a failure's message.
  std::string killSwitchLines() {
    std::string text;
    for (const auto& line : world.application().allLines()) {
      if (line.find("KillSwitch") != std::string::npos) text += "\n  " + line;
    }
    return text;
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

  std::vector<Step> startSteps() {
    return {at("on the route to the check", "navigate Route = hive(check)"), insideTheCheck(),
            at("right after the check's answer", "Helper link state = connected"),
            at("at the kill switch's preparation", "navigate Route = killSwitch(prepare)")};
  }
};

TEST_F(StartKillScenario, OverOpenVPNAHiveKilledBeforeTheFilterHeldIsWaitedForNotReinstalled) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  ASSERT_NO_FATAL_FAILURE(killTheHiveAtEachOf(startSteps(), "statistic.vpnConnect"));
}

TEST_F(StartKillScenario, OverIKEv2AHiveKilledBeforeTheFilterHeldIsWaitedForNotReinstalled) {
  // The protocol left automatic connects over IKEv2.
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.preferredServer = 1, .killSwitch = true, .vpnType = std::nullopt}));
  ASSERT_NO_FATAL_FAILURE(killTheHiveAtEachOf(startSteps(), "statistic.vpnConnect Protocol = ikev2"));
}

}  // namespace
}  // namespace vessora::testing
