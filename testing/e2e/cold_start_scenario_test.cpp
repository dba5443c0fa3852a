// The product as a person starts it: the installed application against the
// local provider, with its helper installed and answering.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/e2e/scenario_test.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

using ColdStartScenario = ScenarioTest;

TEST_F(ColdStartScenario, WithStoredCredentialsTheChainRunsThroughTheHelperToTheMainScreen) {
  ASSERT_TRUE(world.storeCredentials());
  auto& application = world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());

  const auto events = world.events();
  const auto at = [&](const std::string& line) { return positionOf(events, line); };
  EXPECT_LT(at("navigate Route = hive(check)"), at("Helper link state = connected"));
  EXPECT_LT(at("Helper link state = connected"), at("navigate Route = killSwitch(prepare)"));
  EXPECT_LT(at("navigate Route = killSwitch(prepare)"), at("navigate Route = login(authorize)"));
  EXPECT_LT(at("navigate Route = login(authorize)"), at("navigate Route = main"));
  EXPECT_LT(at("navigate Route = show"), events.size());
  // Signed in by itself, with no form: the account's own requests.
  EXPECT_TRUE(world.awaitRequest("/v1/login"));
  EXPECT_TRUE(world.awaitRequest("/v1/get_customer_data/"));
  EXPECT_TRUE(world.awaitRequest("/v1/servers"));
  EXPECT_TRUE(world.awaitEvent("navigate Route = killSwitch(refresh)", 30s));

  const auto ended = world.quit(120s);
  EXPECT_EQ(ended, 0) << ::testing::PrintToString(application.allLines());
  // The helper answered: the kill switch's first evaluation went through it
  // (the program's output reaches the pipe whole when it ends).
  const auto lines = application.allLines();
  EXPECT_LT(positionOf(lines, "KillSwitch evaluation: off"), lines.size()) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace vessora::testing
