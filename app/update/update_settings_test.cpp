/*
 * Checks the update section through the real settings parser, so the cases cover how the section
 * is found as well as how its values are judged. One test pins the defaults, the other a full set
 * of values and a list of refused ones.
 */
#include "app/update/update_settings.h"

#include <gtest/gtest.h>

#include "platform/settings/deployment_settings.h"

namespace vessora {
namespace {

// Wraps the section in a whole settings document. The document must parse, so a failure returned
// from here is about the section and not about broken JSON in a test.
Result<UpdateSettings> decode(const std::string& section) {
  auto settings = settings::DeploymentSettings::parse("{\"update\": " + section + "}");
  EXPECT_TRUE(settings.isSuccess());
  auto decoded = settings->section<UpdateSettings>("update");
  if (decoded.isFailure()) return decoded.error();
  // A section that is absent altogether counts as one with defaults only.
  return decoded->value_or(UpdateSettings{});
}

TEST(UpdateSettingsTest, DefaultsToADailyCheckOfTheProvidersFeedWithNoKey) {
  const auto settings = *decode("{}");
  EXPECT_EQ(settings.feedURL(), "https://vessora.net/apps/osx/appcast.xml");
  EXPECT_EQ(settings.checkIntervalSeconds, 86400);
  EXPECT_EQ(settings.publicKey, "");
  EXPECT_EQ(settings.caFile, std::nullopt);
}

TEST(UpdateSettingsTest, TakesADeploymentsValuesAndRefusesUnsafeOnes) {
  // The port in the host and the interval of 0 are both edge cases that must be accepted.
  const auto settings =
      *decode(R"({"webHost": "updates.example:8443", "publicKey": "KEY", "checkIntervalSeconds": 0,
                  "systemVersion": "13.4", "caFile": "/etc/ca.pem"})");
  EXPECT_EQ(settings.feedURL(), "https://updates.example:8443/apps/osx/appcast.xml");
  EXPECT_EQ(settings.publicKey, "KEY");
  EXPECT_EQ(settings.checkIntervalSeconds, 0);
  EXPECT_EQ(settings.systemVersion, "13.4");
  EXPECT_EQ(settings.caFile, "/etc/ca.pem");
  // In turn: characters outside a host name, a user part, an empty host, an interval below 60, a
  // negative one, a version in words, and a number where a text belongs.
  for (const char* bad : {R"({"webHost": "evil.example/feed?x="})", R"({"webHost": "user@host"})",
                          R"({"webHost": ""})", R"({"checkIntervalSeconds": 5})", R"({"checkIntervalSeconds": -1})",
                          R"({"systemVersion": "fourteen"})", R"({"publicKey": 7})"}) {
    EXPECT_TRUE(decode(bad).isFailure()) << bad;
  }
}

}  // namespace
}  // namespace vessora
