/*
 * Checks the rule builders by their text. Each case turns a builder's lines into file text and
 * compares it with a fixture read by golden. Input the filter could not parse must then leave the
 * result equal to the set built without it. Two connecting sets also go through pf::parseRules,
 * which tests their syntax and not their wording.
 */
#include "vpn/kill_switch/kill_switch_rules.h"

#include <gtest/gtest.h>

#include "platform/pfctl/pf_parser.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora::kill_switch {
namespace {

using testing::golden;

// The count is checked apart from the text because an element holding a line break of its own
// could still give matching text.
struct RuleSetCase {
  const char* golden;
  std::vector<std::string> lines;
  std::size_t count;
};

TEST(KillSwitchRulesTest, RuleSetsMatchTheirFixturesLineForLine) {
  // The closed set has 14 lines and each allowed address adds two, giving 16 and 18; a server
  // address takes the activated set from 27 to 30.
  const RuleSetCase cases[] = {
      {"activate_with_server.rules", activateRules("utun3", "203.0.113.7"), 30},
      {"activate_without_server.rules", activateRules("utun3", std::nullopt), 27},
      {"disconnected_none.rules", disconnectedRules({}), 14},
      {"disconnected_one.rules", disconnectedRules({"198.51.100.20"}), 16},
      {"disconnected_two.rules", disconnectedRules({"198.51.100.20", "2001:db8::5"}), 18},
      {"connecting_ikev2.rules",
       connectingRules("203.0.113.7", {{"udp", 500}, {"udp", 4500}}, {"198.51.100.20"}, std::nullopt), 18},
      {"connecting_openvpn_tunnel.rules", connectingRules("203.0.113.7", {{"udp", 1194}}, {"198.51.100.20"}, "tun0"),
       20},
  };
  for (const auto& c : cases) {
    const std::string expected = golden(c.golden);
    // golden gives an empty text for a file it cannot read, so a missing fixture ends the test
    // here with its name.
    ASSERT_FALSE(expected.empty()) << c.golden;
    EXPECT_EQ(rulesFileText(c.lines), expected) << c.golden;
    EXPECT_EQ(c.lines.size(), c.count) << c.golden;
  }
}

TEST(KillSwitchRulesTest, AddressesTheFilterCannotParseNeverBecomeAllowLines) {
  // One such line makes the filter refuse the whole file.
  EXPECT_EQ(rulesFileText(disconnectedRules({"", "api.example", "198.51.100.20", "1.2.3"})),
            golden("disconnected_one.rules"));
  EXPECT_EQ(rulesFileText(activateRules("utun3", "")), golden("activate_without_server.rules"));
  EXPECT_EQ(rulesFileText(activateRules("utun3", "203.0.113.7 to any")), golden("activate_without_server.rules"));
}

TEST(KillSwitchRulesTest, AConnectingSetLetsNothingUnparsableOrUnknownThrough) {
  // Without a usable server or port only the closed part stays; a device
  // name that is more than a name is left out with its lines.
  const std::vector<std::string> closed = disconnectedRules({"198.51.100.20"});
  EXPECT_EQ(connectingRules("api.example", {{"udp", 1194}}, {"198.51.100.20"}, std::nullopt), closed);
  // The three ports fail for different reasons: the protocol, the port number zero, and extra
  // words after a valid protocol.
  EXPECT_EQ(connectingRules("203.0.113.7", {{"icmp", 1}, {"udp", 0}, {"udp any port", 1}}, {"198.51.100.20"},
                            "tun0\" all"),
            closed);
  // Every set the kill switch loads is one the filter takes whole.
  for (const auto& lines : {connectingRules("203.0.113.7", {{"tcp", 443}}, {"198.51.100.20"}, "ipsec0"),
                            connectingRules("203.0.113.7", {{"udp", 500}, {"udp", 4500}}, {}, std::nullopt)}) {
    const auto parsed = pf::parseRules(rulesFileText(lines));
    EXPECT_TRUE(parsed.isSuccess()) << (parsed ? "" : parsed.error().description());
  }
}

TEST(KillSwitchRulesTest, FileTextEndsEveryLineWithABreak) {
  EXPECT_EQ(rulesFileText({"block in all", "block out all"}), "block in all\nblock out all\n");
  // No lines still give a single break, not an empty text.
  EXPECT_EQ(rulesFileText({}), "\n");
}

}  // namespace
}  // namespace vessora::kill_switch
