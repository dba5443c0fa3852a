#include "platform/networksetup/networksetup_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_folder.h"

namespace vessora::netsetup {
namespace {

struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

class Networksetup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder_ / "resolv.conf") << kOriginal;
    system_ = {{{"Ethernet", "Ethernet", "eth0"}, {"Wi-Fi", "Wi-Fi", "wlan0"}}, folder_ / "resolv.conf"};
  }

  ToolRun run(const std::vector<std::string>& arguments) {
    std::ostringstream output, error;
    const int status = runNetworksetup(arguments, system_, output, error);
    return {status, output.str(), error.str()};
  }

  std::string file() {
    std::ifstream in(system_.resolverFile);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static constexpr const char* kOriginal = "search lan\nnameserver 10.0.0.1\n";
  vessora::testing::TempFolder folder_;
  ServiceSystem system_;
};

// What the kill switch does: read, pin both services, restore both.
TEST_F(Networksetup, PinsAndRestoresTheWayTheKillSwitchAsks) {
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "There aren't any DNS Servers set on Ethernet.\n");
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "198.18.0.1", "198.18.0.2"}).status, 0);
  ASSERT_EQ(run({"-setdnsservers", "Wi-Fi", "198.18.0.1", "198.18.0.2"}).status, 0);
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "198.18.0.1\n198.18.0.2\n");
  EXPECT_NE(file().find("nameserver 198.18.0.1\nnameserver 198.18.0.2\nsearch lan\n"), std::string::npos);
  EXPECT_EQ(file().find("\nnameserver 10.0.0.1"), std::string::npos);

  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "Empty"}).status, 0);
  EXPECT_EQ(run({"-getdnsservers", "Ethernet"}).output, "There aren't any DNS Servers set on Ethernet.\n");
  EXPECT_NE(file().find("nameserver 198.18.0.1"), std::string::npos);
  ASSERT_EQ(run({"-setdnsservers", "Wi-Fi", "empty"}).status, 0);
  EXPECT_EQ(file(), kOriginal);
}

TEST_F(Networksetup, WritesThroughALinkAndKeepsIt) {
  std::filesystem::rename(system_.resolverFile, folder_ / "real.conf");
  std::filesystem::create_symlink(folder_ / "real.conf", system_.resolverFile);
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "198.18.0.1"}).status, 0);
  ASSERT_EQ(run({"-setdnsservers", "Ethernet", "Empty"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(system_.resolverFile));
  EXPECT_EQ(file(), kOriginal);
}

TEST_F(Networksetup, RefusesBadRequestsWithOneLineAndNoChange) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"-setdnsservers", "Bluetooth", "198.18.0.1"}, "networksetup: Bluetooth is not a recognized network service.\n"},
      {{"-getdnsservers", "Bluetooth"}, "networksetup: Bluetooth is not a recognized network service.\n"},
      {{"-setdnsservers", "Ethernet"}, "networksetup: no DNS servers given for Ethernet\n"},
      {{"-setdnsservers", "Ethernet", "198.18.0.1", "dns.example"}, "networksetup: not an IP address: dns.example\n"},
      {{"-setdnsservers", "Ethernet", "198.18.0.1", "Empty"}, "networksetup: not an IP address: Empty\n"},
      {{"-setv6off", "Ethernet"}, "networksetup: unsupported arguments\n"},
      {{}, "networksetup: unsupported arguments\n"},
  };
  for (const Case& c : cases) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, c.error);
  }
  EXPECT_EQ(file(), kOriginal);

  system_.resolverFile = folder_ / "missing" / "resolv.conf";
  const ToolRun unreadable = run({"-setdnsservers", "Ethernet", "198.18.0.1"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(unreadable.error.starts_with("networksetup: cannot read ")) << unreadable.error;
}

TEST_F(Networksetup, ListsTheServiceOrder) {
  const ToolRun listing = run({"-listnetworkserviceorder"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.output.find("(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: wlan0)\n"), std::string::npos);
}

}  // namespace
}  // namespace vessora::netsetup
