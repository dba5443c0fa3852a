// The hive killed outright just as it starts OpenVPN for a connect, ten
// times, each a few milliseconds later than the one before: whatever the
// killed hive left, the one its supervisor brings ends it, so no more than
// one OpenVPN ever runs, none outlives the quit, and the next start signs
// in outside any tunnel.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/file_contents.h"
#include "testing/e2e/connection_scenario.h"
#include "testing/e2e/processes.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class OpenVPNKillScenario : public ConnectionScenario {
 protected:
  // The hive's child that runs OpenVPN (sudo, with OpenVPN's arguments),
  // once it is there.
  static bool startsOpenVPN(int hive) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(hive) + "/task", error)) {
      const std::string children = fileContents(task.path() / "children").value_or("");
      for (std::size_t at = 0; at < children.size();) {
        const auto end = std::min(children.find(' ', at), children.size());
        const std::string child = children.substr(at, end - at);
        at = end + 1;
        if (child.empty()) continue;
        const auto arguments = fileContents("/proc/" + child + "/cmdline").value_or("");
        if (arguments.find(std::string("--auth-user-pass") + '\0') != std::string::npos) return true;
      }
    }
    return false;
  }

  // Waits for this start's hive to start OpenVPN, then kills it `delay`
  // later.
  bool killTheHiveAsItStartsOpenVPN(std::chrono::milliseconds delay) {
    const auto hives = programsHere("io.vessora.main.hive");
    if (hives.size() != 1) return false;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!startsOpenVPN(hives.front())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(200us);
    }
    std::this_thread::sleep_for(delay);
    return world.killHive();
  }

  // The most OpenVPN processes seen at once over `span`.
  std::size_t mostOpenVPNsOver(std::chrono::seconds span) const {
    std::size_t most = 0;
    for (const auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
      most = std::max(most, world.openVPNProcesses().size());
      std::this_thread::sleep_for(200ms);
    }
    return most;
  }
};

TEST_F(OpenVPNKillScenario, AHiveKilledAsItStartsOpenVPNLeavesNoneBehind) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1}));
  for (int kill = 0; kill < 10; ++kill) {
    const auto delay = std::chrono::milliseconds(kill / 2);
    SCOPED_TRACE("kill " + std::to_string(kill + 1) + ", " + std::to_string(delay.count()) +
                 " ms after OpenVPN's start");
    start();
    ASSERT_TRUE(await("navigate Route = main", 90s)) << "the start did not sign in" << dump() << world.hiveLog();
    ASSERT_TRUE(killTheHiveAsItStartsOpenVPN(delay)) << dump() << world.hiveLog();
    EXPECT_LE(mostOpenVPNsOver(8s), 1u) << world.hiveLog();
    ASSERT_EQ(world.quit(60s), 0) << ::testing::PrintToString(world.application().allLines());
    EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit" << world.hiveLog();
  }
  start();
  EXPECT_TRUE(await("navigate Route = main", 90s)) << "the start after the kills did not sign in" << dump();
  EXPECT_TRUE(await("statistic.vpnConnect", 90s)) << dump() << world.hiveLog();
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);
  ASSERT_EQ(world.quit(60s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit";
}

}  // namespace
}  // namespace vessora::testing
