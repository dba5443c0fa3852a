#include <fstream>

#include "helpers/hive/hive_intercomm.h"
#include "helpers/hive/hive_test_support.h"

namespace vessora::hive {
namespace {

using Lines = std::vector<std::vector<std::string>>;

class HiveCommandsTest : public HivePartTest {};

TEST_F(HiveCommandsTest, EveryRequestRunsExactlyTheseArgumentVectors) {
  const std::string rules = (std::filesystem::canonical(rulesFolder_) / "kill switch.conf").string();
  std::ofstream(rules) << "block all\n";
  const std::string rulesURL = "file://" + std::filesystem::canonical(rulesFolder_).string() + "/kill%20switch.conf";
  auto hive = std::make_shared<HiveIntercomm>(environment());
  auto ignore = [](auto&&...) {};

  struct Row {
    const char* request;
    std::function<void()> send;
    Lines expected;
  };
  const std::vector<Row> table = {
      {"updateRequired", [&] { hive->updateRequiredWithShort("1", "2", ignore); }, {}},
      {"version", [&] { hive->versionWithCompletion(ignore); }, {}},
      {"ping", [&] { hive->pingWithCompletion(ignore); }, {}},
      {"ifconfig", [&] { hive->ifconfigWithCompletion(ignore); }, {{"ifconfig"}}},
      {"hardwarePorts", [&] { hive->hardwarePortsWithCompletion(ignore); },
       {{"networksetup", "-listnetworkserviceorder"}}},
      {"resolveDNS", [&] { hive->resolveDNSWithName("api.vessora.io", ignore); },
       {{"dscacheutil", "-q", "host", "-a", "name", "api.vessora.io"}}},
      {"flushDNS", [&] { hive->flushDNSWithCompletion(ignore); },
       {{"sudo", "dscacheutil", "-flushcache"}}},
      {"currentDNS", [&] { hive->currentDNSWithHardware({"Wi-Fi", "USB 10/100 LAN"}, ignore); },
       {{"networksetup", "-getdnsservers", "Wi-Fi"}, {"networksetup", "-getdnsservers", "USB 10/100 LAN"}}},
      {"changeDNS", [&] { hive->changeDNSWithServers({"1.1.1.1", "2606:4700::1111"}, "Wi-Fi", ignore); },
       {{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1", "2606:4700::1111"}}},
      {"changeDNS to none", [&] { hive->changeDNSWithServers({}, "Wi-Fi", ignore); },
       {{"networksetup", "-setdnsservers", "Wi-Fi"}}},
      {"removeUninstaller", [&] { hive->removeUninstallerWithCompletion(ignore); },
       {{"sudo", "systemctl", "stop", "io.vessora.main.uninstaller.service"},
        {"sudo", "systemctl", "disable", "io.vessora.main.uninstaller.service"},
        {"sudo", "rm", "/Library/LaunchDaemons/io.vessora.main.uninstaller.plist"},
        {"sudo", "rm", "/Library/PrivilegedHelperTools/io.vessora.main.uninstaller"},
        {"sudo", "rm", "/etc/systemd/system/io.vessora.main.uninstaller.service"},
        {"sudo", "systemctl", "daemon-reload"}}},
      {"firewallState", [&] { hive->firewallStateWithCompletion(ignore); }, {{"sudo", "pfctl", "-s", "info"}}},
      {"firewallEnable YES", [&] { hive->firewallEnable(true, ignore); }, {{"sudo", "pfctl", "-e"}}},
      {"firewallEnable NO", [&] { hive->firewallEnable(false, ignore); }, {{"sudo", "pfctl", "-d"}}},
      {"firewallActivate validate", [&] { hive->firewallActivateWithRulesPath(rulesURL, true, ignore); },
       {{"sudo", "pfctl", "-n", "-f", "<copy>"}}},
      {"firewallActivate load", [&] { hive->firewallActivateWithRulesPath(rulesURL, false, ignore); },
       {{"sudo", "pfctl", "-f", "<copy>"}}},
      {"firewallDeactivate", [&] { hive->firewallDeactivateWithCompletion(ignore); }, {{"sudo", "pfctl", "-F", "all"}}},
      {"firewallRulesSave", [&] { hive->firewallRulesSaveWithCompletion(ignore); }, {{"sudo", "pfctl", "-s", "rules"}}},
  };
  for (const Row& row : table) {
    row.send();
    EXPECT_EQ(commands(), row.expected) << row.request;
  }
}

// A daemon that is root already starts its root tools directly, with the
// very argument vectors it would hand sudo.
TEST_F(HiveCommandsTest, ADaemonThatIsRootRunsItsRootToolsWithoutSudo) {
  const std::string rules = (std::filesystem::canonical(rulesFolder_) / "rules.conf").string();
  std::ofstream(rules) << "block all\n";
  auto environment = this->environment();
  environment.runsAsRoot = true;
  auto hive = std::make_shared<HiveIntercomm>(environment);
  auto ignore = [](auto&&...) {};

  struct Row {
    const char* request;
    std::function<void()> send;
    Lines expected;
  };
  const std::vector<Row> table = {
      {"flushDNS", [&] { hive->flushDNSWithCompletion(ignore); }, {{"dscacheutil", "-flushcache"}}},
      {"firewallState", [&] { hive->firewallStateWithCompletion(ignore); }, {{"pfctl", "-s", "info"}}},
      {"firewallEnable YES", [&] { hive->firewallEnable(true, ignore); }, {{"pfctl", "-e"}}},
      {"firewallActivate validate", [&] { hive->firewallActivateWithRulesPath(rules, true, ignore); },
       {{"pfctl", "-n", "-f", "<copy>"}}},
      {"firewallDeactivate", [&] { hive->firewallDeactivateWithCompletion(ignore); }, {{"pfctl", "-F", "all"}}},
      {"firewallRulesSave", [&] { hive->firewallRulesSaveWithCompletion(ignore); }, {{"pfctl", "-s", "rules"}}},
      // Tools that never needed root stay as they were.
      {"resolveDNS", [&] { hive->resolveDNSWithName("api.vessora.io", ignore); },
       {{"dscacheutil", "-q", "host", "-a", "name", "api.vessora.io"}}},
  };
  for (const Row& row : table) {
    row.send();
    EXPECT_EQ(commands(), row.expected) << row.request;
  }
}

}  // namespace
}  // namespace vessora::hive
