#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/product_world.h"

namespace vessora::testing {

// A scenario runs in a world of its own: skipped only where this machine
// cannot make one, failed where it could and did not, and after it no
// secret of the test account may be found anywhere the program wrote.
class ScenarioTest : public ::testing::Test {
 protected:
  ScenarioTest() = default;
  explicit ScenarioTest(ProductWorld::Options options) : world(std::move(options)) {}

  void SetUp() override {
    if (!world.unavailable().empty()) GTEST_SKIP() << world.unavailable();
    ASSERT_EQ(world.failure(), "");
  }
  void TearDown() override {
    if (!world.unavailable().empty() || !world.failure().empty()) return;
    EXPECT_EQ(world.canaryFindings(), std::vector<std::string>());
  }

  ProductWorld world;
};

}  // namespace vessora::testing
