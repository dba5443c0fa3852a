#include "testing/tools/spawned_program.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vessora::testing {

// A wait for a line the program never writes ends with the program, not
// with the wait's limit; lines written just before the end still count.
TEST(SpawnedProgramTest, AWaitForALineEndsWithTheProgram) {
  SpawnedProgram program("/bin/sh", {"-c", "echo first; echo last"});
  EXPECT_TRUE(program.awaitLine("last", 20s));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(program.awaitLine("never", 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(program.awaitEnd(), 0);
}

}  // namespace vessora::testing
