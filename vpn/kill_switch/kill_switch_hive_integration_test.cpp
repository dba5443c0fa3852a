// The application's rule files against the hive's own admission of caller
// files: the folder the application writes to must be one the hive reads.
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/support/launch_values.h"
#include "helpers/daemon/helper_settings.h"
#include "helpers/hive/caller_file.h"
#include "helpers/hive/input_checks.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/kill_switch/kill_switch_client.h"
#include "vpn/kill_switch/kill_switch_rules.h"

namespace vessora {
namespace {

TEST(KillSwitchHiveIntegrationTest, TheHiveAdmitsTheRuleFilesOfTheApplication) {
  testing::TempFolder home;
  testing::ScopedEnvironment homeVariable{"HOME", home.path().string()};
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", std::nullopt};
  // The application's own bundle values, as the installed application has them.
  const auto contents = home / "VessoraVPN.app" / "Contents";
  std::filesystem::create_directories(contents);
  std::filesystem::copy_file(std::filesystem::path(VESSORA_SOURCE_DIR) / "resources" / "Info.plist",
                             contents / "Info.plist");
  system::Bundle::setMain(std::make_shared<system::Bundle>(home / "VessoraVPN.app"));
  ASSERT_EQ(bundleName(), "VessoraVPN");

  // The hive's default rule folders, for a caller whose home is `home`.
  hive::CallerFolders folders{::geteuid(), ::getegid(), {}};
  for (const std::string& folder : helpers::HelperSettings{}.rulesFolders) {
    folders.folders.push_back(folder.rfind("~/", 0) == 0 ? home / folder.substr(2) : std::filesystem::path(folder));
  }

  auto hiveClient = std::make_shared<testing::FakeHiveClient>();
  std::optional<Result<std::string>> admitted;
  hiveClient->onFirewallActivate = [&](const std::string& url, bool) {
    const auto path = hive::urlPath(url);
    if (path) admitted.emplace(hive::readCallerFile(*path, folders, 1024 * 1024));
    return Future<bool>::withValue(admitted && admitted->isSuccess());
  };
  auto client = KillSwitchClient::make(hiveClient);
  const auto rules = kill_switch::disconnectedRules({"198.51.100.20"});
  bool loaded = false;
  client->activate(rules)->onSuccess([&](const bool& ok) { loaded = ok; });

  ASSERT_TRUE(admitted);
  ASSERT_TRUE(admitted->isSuccess()) << admitted->error().description();
  EXPECT_EQ(admitted->value(), kill_switch::rulesFileText(rules));
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace vessora
