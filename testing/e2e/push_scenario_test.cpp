// Provider messages over the real push server while the application runs:
// one lands in the message list, a password reset signs the person out.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "messaging/push/test/faye_peer.h"
#include "messaging/push/private_channel.h"
#include "messaging/push/push_settings.h"
#include "testing/e2e/scenario_test.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Drives one running application through a world whose provider pushes messages over its own
// server. The test starts signed in, derives the account's channel name and waits until the push
// server has logged a subscription to it. It then publishes two messages built from the same base:
// one is looked for in the application's store, the other in its navigation events. The order
// matters, because the second message ends the session the first one needs.
class PushScenario : public ScenarioTest {
 protected:
  static json message(const std::string& slug, const std::string& subject) {
    return {{"slug", slug},           {"subject", subject},  {"body", "Hello from the provider"},
            {"priority", 1},          {"username", "account-7"}, {"created_at", "2026-12-15T06:00:00.000Z"},
            {"expires_at", ""},       {"sent_at", ""}};
  }
};

TEST_F(PushScenario, AMessageReachesTheListAndAPasswordResetSignsOutAfterThreeSeconds) {
  ASSERT_TRUE(world.storeCredentials());
  world.start();
  ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
  // The channel of the signed-in account, scrambled as the provider does.
  const PushSettings settings;
  const auto channel = privateChannelName("account-7", settings.channelKey, settings.channelIV);
  ASSERT_TRUE(channel);
  auto& push = *world.provider().push();
  // Publishing waits for this line, so that the application is already listening on the channel
  // when the first message goes out.
  ASSERT_TRUE(push.program().awaitLine("subscribe " + *channel, 60s)) << ::testing::PrintToString(push.program().allLines());

  ASSERT_TRUE(push.publish(*channel, message("welcome-1", "Welcome aboard").dump()));
  const auto listed = [&] {
    const auto subjects = world.storedValues("NotificationRecord", "subject");
    return std::find(subjects.begin(), subjects.end(), "Welcome aboard") != subjects.end();
  };
  // Polls the store for at least 20 s (200 sleeps of 100 ms, plus the queries), and stops early
  // once the subject is there.
  for (int i = 0; i < 200 && !listed(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(listed()) << ::testing::PrintToString(world.events());

  auto reset = message("reset-1", "Your password was changed");
  // A single braced string becomes a one-element JSON array, while the braced pairs below become
  // an object.
  reset["actions"] = {"PASSRESET"};
  reset["customer"] = {{"sku", "premium_monthly"},  {"email", world.provider().account().email},
                       {"end_date", "2030-01-01T00:00:00Z"}, {"username", "account-7"},
                       {"is_premium", true},          {"start_date", "2026-01-01T00:00:00Z"},
                       {"server_group", "premium"},   {"traffic_left_mb", 0},
                       {"traffic_total_mb", 0},       {"speed_limit_mbps", -1},
                       {"active_vpn", true}};
  ASSERT_TRUE(push.publish(*channel, reset.dump()));
  // Taken after the publish returns, so the measured delay can fall slightly short of the full
  // three seconds; the lower bound of 2900 ms leaves room for that.
  const auto published = std::chrono::steady_clock::now();
  ASSERT_TRUE(world.awaitEvent("navigate Route = login(signoutPrefill)", 30s)) << ::testing::PrintToString(world.events());
  const auto delay = std::chrono::steady_clock::now() - published;
  EXPECT_GE(delay, 2900ms);
  EXPECT_LT(delay, 15s);

  EXPECT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

}  // namespace
}  // namespace vessora::testing
