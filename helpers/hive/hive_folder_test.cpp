#include "helpers/hive/hive_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/file_contents.h"
#include "platform/base/uuid.h"
#include "testing/temp_folder.h"
#include "testing/tools/stand_in_process.h"

namespace vessora::hive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
// or no longer held. But only one that hive started: root's in all its ids,
// running its program, and taken over by the system when the hive went.
// Anyone may start a set-uid program naming such a file, and pause it.
TEST(HiveFolderTest, ProcessesOnAnEarlierHivesFilesAreFoundAndNoOthers) {
  if (::geteuid() != 0) GTEST_SKIP() << "the hive's folder is root's";
  vessora::testing::TempFolder parent;
  vessora::testing::TempFolder programs;
  auto running = HiveFolder::make(parent.path());
  ASSERT_TRUE(running.isSuccess());
  auto copy = (*running)->keep("in use");
  ASSERT_TRUE(copy);
  const fs::path canonical = fs::canonical(parent.path());
  const fs::path abandoned = canonical / ("io.vessora.main.hive." + UUID().string());
  fs::create_directory(abandoned);
  const fs::path removed = canonical / ("io.vessora.main.hive." + UUID().string()) / "config";
  using Options = vessora::testing::StandInProcess::Options;
  // The shell keeps its argument vector: it runs its command, not becomes it.
  const auto shell = [](const fs::path& file, const char* program = "/bin/sh") {
    return Options{program, {"sh", "-c", "sleep 60; :", "sh", file.string()}, {}, {}, {}, true};
  };
  // One the user "nobody" started, named after the file: a set-uid copy of
  // a program that is the hive's (as sudo is), or the shell run as a child.
  const auto users = [&](const fs::path& file, bool orphaned) {
    return Options{"/bin/sleep", {file.string(), "60"}, {}, vessora::testing::StandInProcess::nobody(),
                   programs.path(), orphaned};
  };
  struct Case {
    const char* what;
    Options options;
    bool found;
    bool paused = false;
  };
  std::vector<Case> cases = {
      {"a file of a folder removed since", shell(removed), true},
      {"a file of a folder no hive holds", shell(abandoned / "config"), true},
      {"a file of the running hive's folder", shell(copy->path()), false},
      {"a file of another folder there", shell(canonical / "io.vessora.main.hive.openvpn" / "config"), false},
      {"a file elsewhere", shell("/tmp/io.vessora.main.hive." + UUID().string() + "/config"), false},
      {"another program", shell(removed, "/bin/bash"), false},
      {"a process whose parent still runs", shell(removed), false},
      {"a user's set-uid program, paused", users(removed, false), false, true},
      {"a user's set-uid program the system took over, paused", users(abandoned / "config", true), false, true},
  };
  cases[6].options.orphaned = false;
  // Below one found: OpenVPN as sudo runs it.
  const std::string nested = "/bin/sh -c 'sleep 60; :' sh " + removed.string() + "; :";
  cases.push_back({"a file of a folder removed since, run by one found",
                   {"/bin/sh", {"sh", "-c", nested, "sh", removed.string()}, {}, {}, {}, true}, true});
  std::vector<std::unique_ptr<vessora::testing::StandInProcess>> processes;
  std::vector<pid_t> expected;
  fs::path hivesProgram;
  for (auto& c : cases) {
    processes.push_back(std::make_unique<vessora::testing::StandInProcess>(c.options));
    ASSERT_NE(processes.back()->pid(), 0) << c.what;
    if (c.paused) ASSERT_TRUE(processes.back()->pause()) << c.what;
    if (c.options.setUidBy) hivesProgram = processes.back()->program();
    if (c.found) expected.push_back(processes.back()->pid());
  }
  // The nested shell's own child runs the same command line.
  const pid_t outer = processes.back()->pid();
  pid_t inner = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; inner == 0 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    std::istringstream children(fileContents("/proc/" + std::to_string(outer) + "/task/" + std::to_string(outer) +
                                             "/children").value_or(""));
    for (pid_t child = 0; children >> child;) {
      std::error_code error;
      if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == fs::canonical("/bin/sh")) inner = child;
    }
  }
  ASSERT_NE(inner, 0);
  expected.push_back(inner);

  std::vector<pid_t> found;
  for (const auto& process : processesOnEarlierFolders(parent.path(), {"/bin/sh", hivesProgram})) {
    EXPECT_EQ(processStartTime(process.pid), process.startTime);
    found.push_back(process.pid);
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::find(found.begin(), found.end(), processes[i]->pid()) != found.end(), cases[i].found)
        << cases[i].what;
  }
  ::kill(inner, SIGKILL);
}

}  // namespace
}  // namespace vessora::hive
