#include "helpers/hive/hive_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/base/uuid.h"
#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

namespace fs = std::filesystem;

TEST(HiveFolderTest, AStartSweepsTheFoldersKilledRunsLeftAndNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "the hive's folder is root's";
  vessora::testing::TempFolder parent;
  const fs::path leftover = parent / ("io.vessora.main.hive." + UUID().string());
  fs::create_directory(leftover);
  std::ofstream(leftover / UUID().string()) << "a copy of a caller's file";
  const std::vector<fs::path> others = {parent / "io.vessora.main.hive.openvpn", parent / "io.vessora.main.hive.mine",
                                        parent / "unrelated"};
  for (const auto& other : others) std::ofstream(other) << "kept";
  auto running = HiveFolder::make(parent.path());
  ASSERT_TRUE(running.isSuccess());
  auto copy = (*running)->keep("in use");
  ASSERT_TRUE(copy);
  EXPECT_FALSE(fs::exists(leftover));

  auto next = HiveFolder::make(parent.path());
  ASSERT_TRUE(next.isSuccess());
  // A hive that still runs keeps its folder and its copies.
  EXPECT_TRUE(fs::exists(copy->path()));
  for (const auto& other : others) EXPECT_TRUE(fs::exists(other)) << other;
}

// Hives starting at the same time each sweep the folder: none may take
// another's new folder for a killed run's.
TEST(HiveFolderTest, HivesStartingTogetherEachKeepTheirOwnFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "the hive's folder is root's";
  vessora::testing::TempFolder parent;
  std::atomic<int> failures = 0;
  std::vector<std::thread> hives;
  for (int hive = 0; hive < 6; ++hive) {
    hives.emplace_back([&] {
      for (int start = 0; start < 40; ++start) {
        auto made = HiveFolder::make(parent.path());
        if (!made || !fs::exists((*made)->path()) || !(*made)->keep("a copy")) ++failures;
      }
    });
  }
  for (auto& hive : hives) hive.join();
  EXPECT_EQ(failures, 0);
}

// What a killed hive's children run on names them for the next hive: a
// process with a file of an earlier hive's folder among its arguments, gone
// or no longer held, and only such a process.
TEST(HiveFolderTest, ProcessesOnAnEarlierHivesFilesAreFoundAndNoOthers) {
  if (::geteuid() != 0) GTEST_SKIP() << "the hive's folder is root's";
  vessora::testing::TempFolder parent;
  auto running = HiveFolder::make(parent.path());
  ASSERT_TRUE(running.isSuccess());
  auto copy = (*running)->keep("in use");
  ASSERT_TRUE(copy);
  const fs::path canonical = fs::canonical(parent.path());
  const fs::path abandoned = canonical / ("io.vessora.main.hive." + UUID().string());
  fs::create_directory(abandoned);
  struct Case {
    const char* what;
    fs::path argument;
    bool found;
  };
  const std::vector<Case> cases = {
      {"a file of a folder removed since", canonical / ("io.vessora.main.hive." + UUID().string()) / "config", true},
      {"a file of a folder no hive holds", abandoned / "config", true},
      {"a file of the running hive's folder", copy->path(), false},
      {"a file of another folder there", canonical / "io.vessora.main.hive.openvpn" / "config", false},
      {"a file elsewhere", "/tmp/io.vessora.main.hive." + UUID().string() + "/config", false},
  };
  std::vector<std::shared_ptr<system::RunningCommand>> processes;
  std::vector<pid_t> expected;
  for (const auto& c : cases) {
    // The shell keeps its argument vector: it runs its command, not becomes it.
    auto started = system::RunningCommand::start("/bin/sh", {"-c", "sleep 30; :", c.argument.string()}, {});
    ASSERT_TRUE(started.isSuccess()) << c.what;
    processes.push_back(*started);
    if (c.found) expected.push_back((*started)->pid());
  }
  std::vector<pid_t> found;
  for (const auto& process : processesOnEarlierFolders(parent.path())) {
    EXPECT_EQ(processStartTime(process.pid), process.startTime);
    found.push_back(process.pid);
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (const auto& process : processes) process->signal(SIGKILL);
}

}  // namespace
}  // namespace vessora::hive
