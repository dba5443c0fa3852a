// A person quits right after the hive was lost, the kill switch stored on:
// whether a supervised hive comes back in time to lift the filter or only
// a later one does, the world's packet filter holds nothing twenty seconds
// on. The program killed outright instead keeps it closed, also with the
// mark an earlier quit of its left behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/system/command_runner.h"
#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// What the person must find once the program is gone: long after any
// restart the supervisor makes.
constexpr auto kAfterTheQuit = 20s;

class QuitAfterHiveLossScenario : public ConnectionScenario {
 protected:
  // Whether a chain of our table is hooked into the world's packet path:
  // the filter holds.
  static bool filterInForce() {
    const auto listed = system::runCommand("/usr/sbin/nft", {"list", "table", "inet", "vessora_pf"}, 10s);
    return !listed.failed() && listed.output.find(" hook ") != std::string::npos;
  }

  struct Round {
    // Connected when the hive goes, or at the main screen without a tunnel.
    bool connected;
    std::chrono::milliseconds quitAfter;
  };

  // Starts with the switch on, waits for the filter (and the tunnel), then
  // kills the hive; the program's fate is `end`'s.
  template <typename End>
  void killTheHiveThen(const ProductWorld::ConnectionSettings& stored, const Round& round, const std::string& at,
                       End end) {
    auto settings = stored;
    settings.preferredServer = round.connected ? 1 : 0;
    ASSERT_TRUE(world.storeConnectionSettings(settings)) << at;
    start();
    ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << at << dump();
    if (round.connected) ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << at << dump() << world.hiveLog();
    ASSERT_TRUE(eventually([] { return filterInForce(); }, 30s)) << "the switch never held: " << at;
    ASSERT_TRUE(world.killHive()) << at;
    std::this_thread::sleep_for(round.quitAfter);
    end();
  }

  void quitRightAfterAHiveLoss(const ProductWorld::ConnectionSettings& stored) {
    const Round rounds[] = {{true, 0ms}, {true, 300ms}, {false, 0ms}, {false, 300ms}, {true, 0ms}};
    for (const auto& round : rounds) {
      const std::string at = std::string(round.connected ? "connected" : "not connected") + ", quit " +
                             std::to_string(round.quitAfter.count()) + " ms after the kill";
      ASSERT_NO_FATAL_FAILURE(killTheHiveThen(stored, round, at, [&] {
        ASSERT_EQ(world.quit(30s), 0) << at << ::testing::PrintToString(world.application().allLines());
      }));
      std::this_thread::sleep_for(kAfterTheQuit);
      EXPECT_FALSE(filterInForce()) << "the filter holds with the program gone: " << at << world.hiveLog()
                                    << ::testing::PrintToString(world.application().allLines());
    }
  }
};

TEST_F(QuitAfterHiveLossScenario, OverOpenVPNAQuitRightAfterAHiveLossLiftsTheFilter) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.killSwitch = true}));
  ASSERT_NO_FATAL_FAILURE(quitRightAfterAHiveLoss({.killSwitch = true}));
}

TEST_F(QuitAfterHiveLossScenario, OverIKEv2AQuitRightAfterAHiveLossLiftsTheFilter) {
  // The protocol left automatic connects over IKEv2.
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.killSwitch = true, .vpnType = std::nullopt}));
  ASSERT_NO_FATAL_FAILURE(quitRightAfterAHiveLoss({.killSwitch = true, .vpnType = std::nullopt}));
}

TEST_F(QuitAfterHiveLossScenario, AProgramKilledRightAfterAHiveLossLeavesTheFilterClosed) {
  const ProductWorld::ConnectionSettings stored{.killSwitch = true};
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet(stored));
  // A quit that leaves its mark for the next hive, then a run that crashes
  // the same way: the mark is the earlier run's, not this one's.
  ASSERT_NO_FATAL_FAILURE(killTheHiveThen(stored, {true, 0ms}, "the quit", [&] {
    ASSERT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
  }));
  ASSERT_TRUE(eventually([] { return !filterInForce(); }, kAfterTheQuit)) << world.hiveLog();
  ASSERT_NO_FATAL_FAILURE(killTheHiveThen(stored, {true, 0ms}, "the crash", [&] {
    ASSERT_TRUE(world.application().signal(SIGKILL));
    ASSERT_TRUE(world.application().awaitEnd(10s).has_value());
  }));
  std::this_thread::sleep_for(kAfterTheQuit);
  EXPECT_TRUE(filterInForce()) << "a crash opened the filter" << world.hiveLog();
  EXPECT_TRUE(nothingLeaks(world)) << "packets left outside a tunnel after the crash";
  // The next start takes away what the killed run left of its tunnel (its
  // password file among them) and its quit lifts the filter.
  ASSERT_TRUE(world.storeConnectionSettings({.preferredServer = 0, .killSwitch = true}));
  start();
  ASSERT_TRUE(await("navigate Route = killSwitch(refresh)", 90s)) << dump();
  ASSERT_EQ(world.quit(30s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([] { return !filterInForce(); }, kAfterTheQuit)) << world.hiveLog();
}

}  // namespace
}  // namespace vessora::testing
