/*
 * Drives each request against scripted tools and checks both the reply and the commands that were
 * run. A script entry gives the leading words of a command, its output, its error output and its
 * exit status. The completions capture locals by reference and the results are read straight after
 * the call, which works because the requests reply before they return. Checking the commands
 * matters most for refused input, where the point is that no tool was started.
 */
#include "helpers/hive/intercomm_system.h"

#include "helpers/hive/test/hive_test_support.h"

namespace vessora::hive {
namespace {

using vessora::testing::ToolBox;
using DNSServers = IntercommSystemType::DNSServers;

class IntercommSystemTest : public HivePartTest {
 protected:
  // Built after the base fixture, whose console and environment it takes.
  std::shared_ptr<IntercommSystem> system_ = std::make_shared<IntercommSystem>(console_, environment());
};

TEST_F(IntercommSystemTest, VersionComesFromTheEmbeddedInformationList) {
  std::pair<std::string, std::string> version;
  system_->versionWithCompletion([&](std::string s, std::string b) { version = {s, b}; });
  EXPECT_EQ(version, (std::pair<std::string, std::string>("2.1.2", "426689335")));

  auto environment = this->environment();
  // The short version is missing and the bundle version is an integer, not a string, so both
  // replies fall back to their defaults.
  environment.infoPlist = "<plist><dict><key>CFBundleVersion</key><integer>7</integer></dict></plist>";
  IntercommSystem bare(console_, environment);
  bare.versionWithCompletion([&](std::string s, std::string b) { version = {s, b}; });
  EXPECT_EQ(version, (std::pair<std::string, std::string>("1.0", "1")));
}

TEST_F(IntercommSystemTest, IfconfigRepliesTheListingUnchanged) {
  // The exit status is 1 on purpose: the listing has to come back all the same.
  tools_.script({{{"ifconfig"}, "lo0: flags=8049<UP>\n\tinet 127.0.0.1\nen0: flags=8863<UP>\n", "", 1}});
  std::string listing;
  system_->ifconfigWithCompletion([&](std::string l) { listing = l; });
  EXPECT_EQ(listing, "lo0: flags=8049<UP>\n\tinet 127.0.0.1\nen0: flags=8863<UP>\n");
}

TEST_F(IntercommSystemTest, HardwarePortsListServicesNamedWithWordsAndHyphens) {
  // Two blocks are meant to be dropped: "Bluetooth PAN" for the space in its name and
  // "Thunderbolt" for its "(*)" in place of a number. The last block ends in a single newline,
  // which checks that the end of the text closes a block too.
  const std::string order =
      "An asterisk (*) denotes that a network service is disabled.\n"
      "(1) Ethernet\n(Hardware Port: Ethernet, Device: en1)\n\n"
      "(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n\n"
      "(3) Bluetooth PAN\n(Hardware Port: Bluetooth PAN, Device: en3)\n\n"
      "(*) Thunderbolt\n(Hardware Port: Thunderbolt, Device: bridge0)\n\n"
      "(4) iPhone\n(Hardware Port: iPhone, Device: en7)\n";
  tools_.script({{{"networksetup", "-listnetworkserviceorder"}, order, "", 0}});
  std::vector<HardwarePort> ports;
  system_->hardwarePortsWithCompletion([&](std::vector<HardwarePort> p) { ports = std::move(p); });
  EXPECT_EQ(ports, (std::vector<HardwarePort>{{"Ethernet", "en1"}, {"Wi-Fi", "en0"}, {"iPhone", "en7"}}));
  // The console gets the raw listing, including the blocks that the parser leaves out.
  EXPECT_EQ(console_->taken(), std::vector<std::string>{"hardwarePorts stdout: " + order});
}

TEST_F(IntercommSystemTest, ResolveTakesTheFirstAddressLineOfAnAnswerAboutTheName) {
  struct Case {
    std::string name, answer, address;
  };
  // In order: two addresses where the first wins, an answer about another name, an answer with
  // only an IPv6 line, an empty answer, and two names that are refused.
  const std::vector<Case> cases = {
      {"api.vessora.io", "name: api.vessora.io\nip_address: 203.0.113.7\n\nname: api.vessora.io\nip_address: 203.0.113.8\n",
       "203.0.113.7"},
      {"api.vessora.io", "name: other.example\nip_address: 198.51.100.1\n", ""},
      {"api.vessora.io", "name: api.vessora.io\nipv6_address: 2001:db8::1\n", ""},
      {"api.vessora.io", "", ""},
      // never reaches the tool
      {"-a", "name: -a\nip_address: 1.2.3.4\n", ""},
      {"api.vessora.io\nip_address", "", ""},
  };
  for (const Case& c : cases) {
    tools_.script({{{"dscacheutil"}, c.answer, "", 0}});
    // A value no case expects, so a completion that is never called fails the check instead of
    // passing as an empty address.
    std::string address = "unset";
    system_->resolveDNSWithName(c.name, [&](std::string a) { address = a; });
    EXPECT_EQ(address, c.address) << c.answer;
  }
  // Six cases but four commands: "-a" and the name with a line break are turned away before the
  // tool.
  EXPECT_EQ(commands().size(), 4u);
}

TEST_F(IntercommSystemTest, FlushRunsOurDscacheutilWhenTheSystemVersionHasACacheToFlush) {
  const std::vector<std::string> flush = {"dscacheutil -flushcache"};
  struct Case {
    helpers::SystemVersion version;
    std::vector<std::string> commands;
  };
  // The pairs around the limits matter most: 10.10.4 flushes and 10.10.3 does not. 12.10.0 shows
  // that the minor number is ignored above major 10, and 9.20.0 that a high minor number does not
  // help below it.
  const std::vector<Case> cases = {{{14, 2, 1}, flush}, {{11, 0, 0}, flush}, {{12, 10, 0}, flush},
                                   {{10, 15, 7}, flush}, {{10, 11, 6}, flush}, {{10, 10, 4}, flush},
                                   {{10, 10, 3}, {}},    {{10, 9, 5}, {}},     {{9, 20, 0}, {}}};
  for (const Case& k : cases) {
    EXPECT_EQ(IntercommSystem::flushCommands(k.version), k.commands)
        << k.version.major << "." << k.version.minor << "." << k.version.patch;
  }

  auto old = environment();
  old.systemVersion = {10, 9, 0};
  // Starts as true so that the false below can only come from the reply.
  bool flushed = true;
  IntercommSystem(console_, old).flushDNSWithCompletion([&](bool ok) { flushed = ok; });
  EXPECT_FALSE(flushed);
  EXPECT_TRUE(commands().empty());
}

TEST_F(IntercommSystemTest, FlushSucceedsWithTheToolAndReportsItsErrorOutput) {
  // Error output with exit status 0 counts as success; the text is passed on to the console.
  tools_.script({{{"dscacheutil", "-flushcache"}, "", "no resolver cache runs\n", 0}});
  bool flushed = false;
  system_->flushDNSWithCompletion([&](bool ok) { flushed = ok; });
  EXPECT_TRUE(flushed);
  // The leading "sudo" shows that the flush goes through `runAsRoot`.
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{{"sudo", "dscacheutil", "-flushcache"}}));
  EXPECT_EQ(console_->taken(), std::vector<std::string>{"flushDNS stderror: no resolver cache runs"});

  // Silent but with exit status 1: the status alone decides the reply.
  tools_.script({{{"dscacheutil"}, "", "", 1}});
  system_->flushDNSWithCompletion([&](bool ok) { flushed = ok; });
  EXPECT_FALSE(flushed);
}

TEST_F(IntercommSystemTest, ReadingDNSServersMapsEachServiceThatAnswered) {
  // "Gone" prints its error on standard output and exits with 4, so its text would be taken for a
  // server if the status were ignored.
  tools_.script({
      {{"networksetup", "-getdnsservers", "Wi-Fi"}, "1.1.1.1\n8.8.8.8\n", "", 0},
      {{"networksetup", "-getdnsservers", "Ethernet"}, "There aren't any DNS Servers set on Ethernet.\n", "", 0},
      {{"networksetup", "-getdnsservers", "VPN"}, "9.9.9.9\n", "", 0},
      {{"networksetup", "-getdnsservers", "Gone"}, "** Error: The parameters were not valid.\n", "", 4},
  });
  DNSServers servers;
  system_->currentDNSWithHardware({"Wi-Fi", "Ethernet", "VPN", "Gone", "-setdnsservers"},
                                  [&](DNSServers s) { servers = std::move(s); });
  // "Ethernet" is present with an empty list, while "Gone" and the refused name have no entry at
  // all.
  EXPECT_EQ(servers, (DNSServers{{"Wi-Fi", {"1.1.1.1", "8.8.8.8"}}, {"Ethernet", {}}, {"VPN", {"9.9.9.9"}}}));
  EXPECT_EQ(commands().size(), 4u);  // the option-like name never reaches the tool
}

TEST_F(IntercommSystemTest, SettingDNSServersAcceptsOnlyAddressesOrEmpty) {
  tools_.script({{{"networksetup", "-setdnsservers", "Broken"}, "", "", 1}});
  struct Case {
    std::vector<std::string> servers;
    std::string service;
    bool expected;
    bool runs;
  };
  // `expected` and `runs` are separate because false has two causes: "Broken" reaches the tool and
  // fails there, while the last four cases are refused before it. One bad address refuses the
  // whole list, even beside a good one.
  const std::vector<Case> cases = {
      {{"1.1.1.1"}, "Wi-Fi", true, true},
      {{"Empty"}, "Wi-Fi", true, true},
      {{}, "Wi-Fi", true, true},
      {{"1.1.1.1"}, "Broken", false, true},
      {{"-getdnsservers"}, "Wi-Fi", false, false},
      {{"1.1.1.1", "evil.example"}, "Wi-Fi", false, false},
      {{"1.1.1.1"}, "-Wi-Fi", false, false},
      {{"1.1.1.1"}, "Wi\nFi", false, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected reply, so a missing reply fails the case.
    bool result = !c.expected;
    system_->changeDNSWithServers(c.servers, c.service, [&](bool ok) { result = ok; });
    EXPECT_EQ(result, c.expected) << c.service;
    // The count is checked per case, which relies on `commands()` giving only what ran since it
    // was last called.
    EXPECT_EQ(commands().size(), c.runs ? 1u : 0u) << c.service;
  }
}

TEST_F(IntercommSystemTest, RemovingTheUninstallerRunsEveryStepAndReplies) {
  // Both tools fail here, yet all six commands must run and the reply must come exactly once.
  tools_.script({{{"systemctl"}, "", "Unit not loaded\n", 5}, {{"rm"}, "", "No such file\n", 1}});
  int replies = 0;
  system_->removeUninstallerWithCompletion([&] { ++replies; });
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(commands().size(), 6u);
}

}  // namespace
}  // namespace vessora::hive
