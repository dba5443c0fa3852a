#include "helpers/hive/hive_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
}  // namespace vessora::hive
