#include "helpers/hive/tool_runs.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace vessora::hive {
namespace {

using namespace std::chrono_literals;

// Each run leaves its own mark and then waits for its partner's: run one
// after the other, the first would wait until its limit.
TEST(ToolRuns, RunsThatWaitForEachOtherBothFinish) {
  vessora::testing::TempFolder folder;
  const std::string meet = "touch \"$0/$1\"; until [ -e \"$0/$2\" ]; do sleep 0.01; done; echo \"$1\"";
  const std::string where = folder.path().string();
  const auto results = runTogether("/bin/sh", {{"-c", meet, where, "one", "two"}, {"-c", meet, where, "two", "one"}}, 10s);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) EXPECT_FALSE(result.failed()) << "overdue: " << result.overdue;
  EXPECT_EQ(results[0].output, "one");
  EXPECT_EQ(results[1].output, "two");
}

// More runs than start at once: each answer still lands in its own place,
// a failed run among them included.
TEST(ToolRuns, AnswersKeepTheOrderAsked) {
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 9; ++i) runs.push_back({"-c", i == 5 ? "exit 3" : "echo " + std::to_string(i)});
  const auto results = runTogether("/bin/sh", runs, 10s);
  ASSERT_EQ(results.size(), runs.size());
  for (int i = 0; i < 9; ++i) {
    if (i == 5) {
      EXPECT_EQ(results[i].status, 3);
    } else {
      EXPECT_EQ(results[i].output, std::to_string(i));
      EXPECT_EQ(results[i].status, 0);
    }
  }
  EXPECT_TRUE(runTogether("/bin/sh", {}, 10s).empty());
}

}  // namespace
}  // namespace vessora::hive
