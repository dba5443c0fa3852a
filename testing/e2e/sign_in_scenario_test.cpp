// Signing in as a person does without typing: a sign-in link opened while
// the application runs (a second launch hands it over), then a new start
// that restores the session by itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/e2e/scenario_test.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

class SignInScenario : public ScenarioTest {
 protected:
  std::size_t signIns() const {
    const auto paths = world.provider().requestedPaths();
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), "/v1/login"));
  }
};

TEST_F(SignInScenario, ALinkFromASecondLaunchSignsInAndTheNextStartRestoresTheSession) {
  world.start();
  // Nothing stored: the chain stops at the form.
  ASSERT_TRUE(world.awaitEvent("navigate Route = login(authorize)", 90s)) << ::testing::PrintToString(world.events());
  EXPECT_EQ(signIns(), 0u);

  EXPECT_EQ(world.launchAgain({world.signInLink()}), 0);
  ASSERT_TRUE(world.awaitEvent("navigate Route = login(authenticate)", 30s)) << ::testing::PrintToString(world.events());
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 30s)) << ::testing::PrintToString(world.events());
  EXPECT_EQ(signIns(), 1u);
  // The link's credentials are in no route's text.
  for (const auto& event : world.events()) EXPECT_EQ(event.find(world.provider().account().email), std::string::npos) << event;

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());

  // Started again: signed in from the keychain, no form, no link.
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s, 2)) << ::testing::PrintToString(world.events());
  const auto events = world.events();
  EXPECT_LT(positionOf(events, "source Keychain = Restore Success"), events.size()) << ::testing::PrintToString(events);
  EXPECT_EQ(std::count(events.begin(), events.end(), "navigate Route = login(authenticate)"), 1);
  EXPECT_TRUE(world.awaitRequest("/v1/get_customer_data/"));
  EXPECT_EQ(signIns(), 2u);
  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
