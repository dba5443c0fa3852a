/*
 * Checks that the helpers section overrides just the keys it names and that a value of the wrong
 * type makes it fail.
 */
#include "vpn/helper_link/helper_link_settings.h"

#include <gtest/gtest.h>

#include "platform/settings/deployment_settings.h"

namespace vessora {
namespace {

TEST(HelperLinkSettingsTest, ReadsTheSectionAndKeepsDefaultsForMissingKeys) {
  auto settings = settings::DeploymentSettings::parse(R"({"helpers": {
      "socketRoot": "/run/test", "callTimeout": 5, "authorizationPrompt": ["/usr/bin/prompt"],
      "allowedGroup": "vpnusers"}})");
  ASSERT_TRUE(settings);
  const auto helpers = settings->sectionOr<HelperLinkSettings>("helpers", {});
  EXPECT_EQ(helpers.socketRoot, "/run/test");
  // The JSON does not name systemRoot, so the default remains.
  EXPECT_EQ(helpers.systemRoot, "/");
  EXPECT_EQ(helpers.callTimeout, 5);
  EXPECT_EQ(helpers.authorizationPrompt, std::vector<std::string>{"/usr/bin/prompt"});
  EXPECT_EQ(helpers.allowedGroup, "vpnusers");

  // This is valid JSON, so parsing succeeds; the number in place of a string is noticed only when
  // the section is decoded.
  auto wrong = settings::DeploymentSettings::parse(R"({"helpers": {"socketRoot": 3}})");
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->section<HelperLinkSettings>("helpers").isFailure());
}

}  // namespace
}  // namespace vessora
