// What scripts/run --rig runs: the whole product in a world of the run's own,
// shown headless, and nothing of it left once the run ends: however it ends
// (done, told to stop while connected, its time up), no network namespace,
// no process and no file under the temporary folder outlives it.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messaging/push/test/faye_peer.h"
#include "platform/system/command_runner.h"
#include "testing/e2e/processes.h"
#include "testing/integration/open_vpn_rig.h"
#include "testing/provider/provider_rig.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The world bounds each of its own steps (a quit, the helpers' removal, the
// servers' end); these only keep a broken run from holding the test, and a
// machine under load stretches them far.
constexpr auto kSlowStep = 180s;
constexpr auto kEnding = 300s;

// Orphans of the run that ended wait here as zombies: reaped, they are gone.
void reapEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Processes below this one, with their names.
std::vector<ProcessEntry> descendants() {
  const auto all = runningProcesses();
  std::set<int> family = {::getpid()};
  std::vector<ProcessEntry> below;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : all) {
      if (family.count(process.parent) && !family.count(process.pid)) {
        family.insert(process.pid);
        below.push_back(process);
        grew = true;
      }
    }
  }
  return below;
}

std::vector<std::string> namespaces() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/run/netns", error)) names.push_back(entry.path().filename().string());
  return names;
}

// A program makes its servers' namespaces as "vsk", its process id and a
// role, which starts with a letter: process 3155 owns "vsk3155s", not the
// "vsk31552s" of process 31552, a test running beside this one.
bool isServersNamespaceOf(const std::string& name, const std::string& pid) {
  const std::string owner = "vsk" + pid;
  return name.starts_with(owner) && name.size() > owner.size() &&
         !std::isdigit(static_cast<unsigned char>(name[owner.size()]));
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path().filename().string());
  return entries;
}

class WorldRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "makes network namespaces: runs as root";
    if (auto reason = FayePeer::unavailable()) GTEST_SKIP() << *reason;
    if (auto reason = OpenVPNRig::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    // Processes of the run that leave their parents come to this one, so
    // any that outlive the run are found.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // Starts the run headless, its temporary files in a folder of the test's;
  // with an update key, as scripts/run starts it.
  void start(int seconds, const std::string& updateKey = "") {
    ::unsetenv("DISPLAY");
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
    std::vector<std::string> arguments{VESSORA_WORLD, "--seconds", std::to_string(seconds)};
    if (!updateKey.empty()) arguments.insert(arguments.end(), {"--update-key", updateKey});
    run_ = std::make_unique<SpawnedProgram>(VESSORA_IN_OWN_WORLD, arguments);
    ::unsetenv("TMPDIR");
  }

  bool awaitLine(const std::string& text, std::chrono::seconds limit) { return run_->awaitLine(text, limit).has_value(); }

  // The run's namespaces and programs while it runs, seen from here.
  void noteTheWorld() {
    for (const auto& process : descendants()) {
      for (const auto& name : namespaces()) {
        const auto pid = std::to_string(process.pid);
        if (name == "vse2e" + pid || isServersNamespaceOf(name, pid)) worldNamespaces_.insert(name);
      }
    }
  }

  std::string output() const {
    std::string text;
    for (const auto& line : run_->allLines()) text += "\n  " + line;
    return text;
  }

  // After the run: what it made is gone.
  void expectNothingLeft() {
    EXPECT_FALSE(worldNamespaces_.empty()) << "the run's namespaces were not seen while it ran";
    const auto left = namespaces();
    for (const auto& name : worldNamespaces_) {
      EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << name << " outlives the run";
    }
    // A killed run's servers came to this process when the run died; its
    // world's sweep ends them all before the run ends, and here they are
    // reaped.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      reapEnded();
      if (descendants().empty()) break;
      std::this_thread::sleep_for(200ms);
    }
    for (const auto& process : descendants()) ADD_FAILURE() << process.name << " (" << process.pid << ") outlives the run";
    EXPECT_EQ(entriesOf(temporary_.path()), std::vector<std::string>()) << "files left in the temporary folder";
    endWhatIsLeft();
  }

  // A run that failed is taken down from here, so nothing of it stays on
  // the machine or in the way of the next round.
  void TearDown() override { endWhatIsLeft(); }
  void endWhatIsLeft() {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      const auto left = descendants();
      if (left.empty()) break;
      for (const auto& process : left) ::kill(process.pid, SIGKILL);
      reapEnded();
      std::this_thread::sleep_for(100ms);
    }
    const auto left = namespaces();
    for (const auto& name : worldNamespaces_) {
      if (std::count(left.begin(), left.end(), name) == 0) continue;
      [[maybe_unused]] auto removed = system::runCommand("/usr/sbin/ip", {"netns", "del", name}, 10s);
      std::error_code ignored;
      fs::remove_all("/etc/netns/" + name, ignored);
    }
  }

  TempFolder temporary_;
  std::unique_ptr<SpawnedProgram> run_;
  std::set<std::string> worldNamespaces_;
};

TEST_F(WorldRun, HeadlessItSignsInConnectsGetsAPushMessageAndDisconnectsThenNothingIsLeft) {
  start(240);
  ASSERT_TRUE(awaitLine("run: provider rig at https://", 120s)) << output();
  // A person signs in again by hand after Log out with what the run printed.
  const ProviderRig::Account account;
  ASSERT_TRUE(awaitLine("run: the rig's test account: e-mail " + account.email + ", password " + account.password, 10s))
      << output();
  noteTheWorld();
  ASSERT_TRUE(awaitLine("run: route main", 120s)) << output();
  ASSERT_TRUE(awaitLine("packets to them over the world's edge", 30s)) << output();
  ASSERT_TRUE(awaitLine("run: event statistic.vpnConnect", 120s)) << output();
  ASSERT_TRUE(awaitLine("the server assigned", 10s)) << output();
  noteTheWorld();
  ASSERT_TRUE(awaitLine("run: the message is in the message list", 60s)) << output();
  ASSERT_TRUE(awaitLine("run: event statistic.vpnDisconnect", 60s)) << output();
  EXPECT_TRUE(awaitLine("run: disconnected: no tunnel program left", 30s)) << output();
  EXPECT_EQ(run_->awaitEnd(kEnding), 0) << output();
  const auto lines = run_->allLines();
  // The pings counted at the edge before any tunnel: some reached the servers.
  const auto pings = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("packets to them over the world's edge") != std::string::npos;
  });
  ASSERT_NE(pings, lines.end());
  EXPECT_EQ(pings->find("servers: 0 packets"), std::string::npos) << *pings;
  expectNothingLeft();
}

TEST_F(WorldRun, ToldToStopOrKilledWhileConnectedOrOutOfTimeItLeavesNothing) {
  // A stop takes the quit road, which disconnects, and ends the run there,
  // before the update its end would bring; a program that is killed
  // outright leaves its world to be taken down around it.
  const TempFolder keys;
  const std::string key = (keys.path() / "update-key.pem").string();
  ASSERT_EQ(system::runCommand("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", key}, 30s).status, 0);
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    worldNamespaces_.clear();
    start(240, key);
    ASSERT_TRUE(awaitLine("run: provider rig at https://", 120s)) << output();
    ASSERT_TRUE(awaitLine("the server assigned", 240s)) << output();
    noteTheWorld();
    const auto world = descendants();
    const auto program = std::find_if(world.begin(), world.end(), [](const auto& p) { return p.name == "vessora_world"; });
    ASSERT_NE(program, world.end());
    ASSERT_EQ(::kill(program->pid, signal), 0);
    if (signal == SIGTERM) {
      EXPECT_TRUE(awaitLine("run: told to stop (TERM)", 60s)) << output();
      EXPECT_TRUE(awaitLine("run: event statistic.vpnDisconnect", 120s)) << output();
      EXPECT_EQ(run_->awaitEnd(kEnding), 0) << output();
      EXPECT_EQ(output().find("run: update:"), std::string::npos) << "updated after the stop\n" << output();
    } else {
      EXPECT_TRUE(run_->awaitEnd(kEnding).has_value()) << output();
    }
    expectNothingLeft();
  }

  // Its time up before it got far.
  worldNamespaces_.clear();
  start(15);
  ASSERT_TRUE(awaitLine("run: provider rig at https://", 120s)) << output();
  noteTheWorld();
  EXPECT_TRUE(awaitLine("run: time is up", kSlowStep)) << output();
  EXPECT_EQ(run_->awaitEnd(kEnding), 0) << output();
  expectNothingLeft();
}

}  // namespace
}  // namespace vessora::testing
