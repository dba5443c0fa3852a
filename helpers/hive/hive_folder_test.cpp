#include "helpers/hive/hive_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/base/uuid.h"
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

}  // namespace
}  // namespace vessora::hive
