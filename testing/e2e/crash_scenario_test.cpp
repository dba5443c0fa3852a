// An application killed outright (kill -9) while it connects: OpenVPN does
// not outlive it, the hive's copies of the password go at once, the
// application's own files go at its next start, and that start finds every
// committed setting, the kill switch as the user left it.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "testing/e2e/connection_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using CrashScenario = ConnectionScenario;

// The files the hive holds for OpenVPN, among the traces of a connection:
// those inside its folder for this run.
std::vector<std::string> hiveCopies(const std::vector<std::string>& traces) {
  std::vector<std::string> copies;
  for (const auto& line : traces) {
    const auto folder = line.find("/copies/");
    if (line.starts_with("file: ") && folder != std::string::npos &&
        line.find('/', folder + std::string_view("/copies/").size()) != std::string::npos) {
      copies.push_back(line);
    }
  }
  return copies;
}

// The application's OpenVPN files (the password among them), among the
// traces of a connection.
std::vector<std::string> applicationFiles(const std::vector<std::string>& traces) {
  std::vector<std::string> found;
  for (const auto& line : traces) {
    if (line.starts_with("file: ") && line.find("/ovpn-") != std::string::npos) found.push_back(line);
  }
  return found;
}

std::vector<std::string> files(const std::vector<std::string>& traces) {
  std::vector<std::string> found;
  std::copy_if(traces.begin(), traces.end(), std::back_inserter(found),
               [](const auto& line) { return line.starts_with("file: "); });
  return found;
}

// The packet-filter tables among them.
std::size_t tableCount(const std::vector<std::string>& traces) {
  return static_cast<std::size_t>(
      std::count_if(traces.begin(), traces.end(), [](const auto& line) { return line.starts_with("table "); }));
}

TEST_F(CrashScenario, AKillWhileConnectingLeavesNoOpenVPNNoSecretFileAndEverySettingAsCommitted) {
  ASSERT_NO_FATAL_FAILURE(signInOnceThenSet({.proto = "UDP", .port = 1194, .preferredServer = 1, .killSwitch = true}));
  const auto before = world.connectionTraces();
  const std::vector<std::string> settingsColumns = {"vpnType", "proto", "port", "preferredServer", "killSwitchEnabled"};
  std::vector<std::vector<std::string>> committed;
  for (const auto& column : settingsColumns) committed.push_back(world.storedValues("Settings", column));

  start();
  // OpenVPN runs once the application handed its files over: the tunnel is
  // not up yet.
  ASSERT_TRUE(eventually([&] { return !world.openVPNProcesses().empty(); }, 90s)) << dump();
  ASSERT_TRUE(world.application().signal(SIGKILL));
  ASSERT_TRUE(world.application().awaitEnd(60s).has_value());
  // Nothing of the application ran after the kill: its files are still there.
  EXPECT_EQ(applicationFiles(world.connectionTraces()).size(), 2u)
      << ::testing::PrintToString(world.connectionTraces());

  EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the killed application";
  EXPECT_TRUE(eventually([&] { return hiveCopies(world.connectionTraces()).empty(); }, 20s))
      << ::testing::PrintToString(hiveCopies(world.connectionTraces()));

  for (std::size_t i = 0; i < settingsColumns.size(); ++i) {
    EXPECT_EQ(world.storedValues("Settings", settingsColumns[i]), committed[i]) << settingsColumns[i];
  }
  ASSERT_EQ(world.storedValues("Settings", "lastUsedServer").size(), 1u) << "the settings record is whole";

  // The next start: the password files of the killed run are gone before it
  // connects again, and the kill switch is on, as the user left it.
  start();
  ASSERT_TRUE(await("statistic.vpnConnect", 90s)) << dump();
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);
  // The running tunnel's own two files, not the killed run's as well.
  const auto running = applicationFiles(world.connectionTraces());
  EXPECT_EQ(running.size(), 2u);
  // A second start hands its reopen to the running instance and ends: it
  // takes nothing of the tunnel with it.
  EXPECT_EQ(world.launchAgain({}), 0);
  EXPECT_EQ(applicationFiles(world.connectionTraces()), running);
  EXPECT_EQ(world.openVPNProcesses().size(), 1u);
  EXPECT_EQ(world.storedValues("Settings", "killSwitchEnabled"), std::vector<std::string>{"1"});
  EXPECT_TRUE(eventually([&] { return tableCount(world.connectionTraces()) > tableCount(before); }, 30s))
      << "the kill switch is off after the crash";

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(noOpenVPNLeft()) << "OpenVPN outlives the quit";
  // The filter of a kill switch left on is the kill switch's business: only
  // the files must be as before.
  EXPECT_EQ(files(world.connectionTraces()), files(before));
}

}  // namespace
}  // namespace vessora::testing
