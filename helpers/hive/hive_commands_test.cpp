/*
 * Pins down which processes each request to the hive starts, with their exact arguments: once with
 * sudo before root's tools, once for a daemon that is root itself. Each row sends one request and
 * compares commands() with the row's own list. The rows of a table share one hive, so the tests
 * count on commands() to give only what ran since it was last asked.
 */
#include <algorithm>
#include <fstream>
#include <string_view>

#include "helpers/hive/hive_intercomm.h"
#include "helpers/hive/test/hive_test_support.h"

namespace vessora::hive {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HiveCommandsTest : public HivePartTest {};

TEST_F(HiveCommandsTest, EveryRequestRunsExactlyTheseArgumentVectors) {
  // The space in the file name is deliberate: it has to be escaped in the URL form below.
  const std::string rules = (std::filesystem::canonical(rulesFolder_) / "kill switch.conf").string();
  std::ofstream(rules) << "block all\n";
  // Names the same file as a URL, so %20 has to be turned back into a space before the file can be
  // found. The folder's path is inserted unescaped, which works as long as it holds no character
  // that needs escaping.
  const std::string rulesURL = "file://" + std::filesystem::canonical(rulesFolder_).string() + "/kill%20switch.conf";
  auto hive = std::make_shared<HiveIntercomm>(environment());
  // Takes replies of any number and type, so one lambda fits every completion. The replies are not
  // checked here, only the commands.
  auto ignore = [](auto&&...) {};

  // `expected` holds one argument vector for each process, in the order they start; an empty list
  // means that the request starts none.
  struct Row {
    const char* request;
    std::function<void()> send;
    Lines expected;
  };
  // Arguments are compared one by one, so a service name with spaces must arrive as a single
  // argument, and clearing the DNS servers is the same command with nothing after the service.
  // Rules are expected as `<copy>`, so handing pfctl the caller's own path would fail the row.
  // Validating differs from loading only by -n, with which pfctl parses the rules without loading
  // them.
  const std::vector<Row> table = {
      {"updateRequired", [&] { hive->system().updateRequiredWithShort("1", "2", ignore); }, {}},
      {"version", [&] { hive->system().versionWithCompletion(ignore); }, {}},
      {"ping", [&] { hive->system().pingWithCompletion(ignore); }, {}},
      {"ifconfig", [&] { hive->system().ifconfigWithCompletion(ignore); }, {{"ifconfig"}}},
      {"hardwarePorts", [&] { hive->system().hardwarePortsWithCompletion(ignore); },
       {{"networksetup", "-listnetworkserviceorder"}}},
      {"resolveDNS", [&] { hive->system().resolveDNSWithName("api.vessora.io", ignore); },
       {{"dscacheutil", "-q", "host", "-a", "name", "api.vessora.io"}}},
      {"flushDNS", [&] { hive->system().flushDNSWithCompletion(ignore); },
       {{"sudo", "dscacheutil", "-flushcache"}}},
      {"currentDNS", [&] { hive->system().currentDNSWithHardware({"Wi-Fi", "USB 10/100 LAN"}, ignore); },
       {{"networksetup", "-getdnsservers", "USB 10/100 LAN"}, {"networksetup", "-getdnsservers", "Wi-Fi"}}},
      {"changeDNS", [&] { hive->system().changeDNSWithServers({"1.1.1.1", "2606:4700::1111"}, "Wi-Fi", ignore); },
       {{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1", "2606:4700::1111"}}},
      {"changeDNS to none", [&] { hive->system().changeDNSWithServers({}, "Wi-Fi", ignore); },
       {{"networksetup", "-setdnsservers", "Wi-Fi"}}},
      {"removeUninstaller", [&] { hive->system().removeUninstallerWithCompletion(ignore); },
       {{"sudo", "systemctl", "stop", "io.vessora.main.uninstaller.service"},
        {"sudo", "systemctl", "disable", "io.vessora.main.uninstaller.service"},
        {"sudo", "rm", "/Library/LaunchDaemons/io.vessora.main.uninstaller.plist"},
        {"sudo", "rm", "/Library/PrivilegedHelperTools/io.vessora.main.uninstaller"},
        {"sudo", "rm", "/etc/systemd/system/io.vessora.main.uninstaller.service"},
        {"sudo", "systemctl", "daemon-reload"}}},
      {"firewallState", [&] { hive->firewall().firewallStateWithCompletion(ignore); }, {{"sudo", "pfctl", "-s", "info"}}},
      {"firewallEnable YES", [&] { hive->firewall().firewallEnable(true, ignore); }, {{"sudo", "pfctl", "-e"}}},
      {"firewallEnable NO", [&] { hive->firewall().firewallEnable(false, ignore); }, {{"sudo", "pfctl", "-d"}}},
      {"firewallActivate validate", [&] { hive->firewall().firewallActivateWithRulesPath(rulesURL, true, ignore); },
       {{"sudo", "pfctl", "-n", "-f", "<copy>"}}},
      {"firewallActivate load", [&] { hive->firewall().firewallActivateWithRulesPath(rulesURL, false, ignore); },
       {{"sudo", "pfctl", "-f", "<copy>"}}},
      {"firewallDeactivate", [&] { hive->firewall().firewallDeactivateWithCompletion(ignore); }, {{"sudo", "pfctl", "-F", "all"}}},
      {"firewallRulesSave", [&] { hive->firewall().firewallRulesSaveWithCompletion(ignore); }, {{"sudo", "pfctl", "-s", "rules"}}},
  };
  for (const Row& row : table) {
    row.send();
    // Not const, because one row is sorted: "USB 10/100 LAN" comes before "Wi-Fi", the order in
    // which the table lists them. For the other rows the order counts, as in removeUninstaller,
    // where the service is stopped before its files are removed.
    auto ran = commands();
    // The services are read at the same time: their runs may be noted in
    // either order.
    if (std::string_view(row.request) == "currentDNS") std::ranges::sort(ran);
    EXPECT_EQ(ran, row.expected) << row.request;
  }
}

// A daemon that is root already starts its root tools directly, with the
// very argument vectors it would hand sudo.
TEST_F(HiveCommandsTest, ADaemonThatIsRootRunsItsRootToolsWithoutSudo) {
  // This path is passed plain, where the table above uses a file URL, so both forms are covered.
  const std::string rules = (std::filesystem::canonical(rulesFolder_) / "rules.conf").string();
  std::ofstream(rules) << "block all\n";
  // A copy, so the change reaches only the hive made from it. The variable hides the member
  // function of the same name, hence `this->`.
  auto environment = this->environment();
  environment.runsAsRoot = true;
  auto hive = std::make_shared<HiveIntercomm>(environment);
  auto ignore = [](auto&&...) {};

  struct Row {
    const char* request;
    std::function<void()> send;
    Lines expected;
  };
  // The first six rows are those of the table above without the leading "sudo"; the last is the
  // same in both.
  const std::vector<Row> table = {
      {"flushDNS", [&] { hive->system().flushDNSWithCompletion(ignore); }, {{"dscacheutil", "-flushcache"}}},
      {"firewallState", [&] { hive->firewall().firewallStateWithCompletion(ignore); }, {{"pfctl", "-s", "info"}}},
      {"firewallEnable YES", [&] { hive->firewall().firewallEnable(true, ignore); }, {{"pfctl", "-e"}}},
      {"firewallActivate validate", [&] { hive->firewall().firewallActivateWithRulesPath(rules, true, ignore); },
       {{"pfctl", "-n", "-f", "<copy>"}}},
      {"firewallDeactivate", [&] { hive->firewall().firewallDeactivateWithCompletion(ignore); }, {{"pfctl", "-F", "all"}}},
      {"firewallRulesSave", [&] { hive->firewall().firewallRulesSaveWithCompletion(ignore); }, {{"pfctl", "-s", "rules"}}},
      // Tools that never needed root stay as they were.
      {"resolveDNS", [&] { hive->system().resolveDNSWithName("api.vessora.io", ignore); },
       {{"dscacheutil", "-q", "host", "-a", "name", "api.vessora.io"}}},
  };
  for (const Row& row : table) {
    row.send();
    EXPECT_EQ(commands(), row.expected) << row.request;
  }
}

}  // namespace
}  // namespace vessora::hive
