/*
 * Checks parseRules from text to RuleSet, on two generated rule sets and on short texts of its
 * own. The first tests pick rules by position and compare their fields; the last runs a table of
 * unsupported or malformed texts and compares the line and part of the message. Positions follow
 * the order of the rules in the generated text, so adding a rule there shifts the indexes used
 * here.
 */
#include "platform/pfctl/pf_parser.h"

#include <gtest/gtest.h>

#include "platform/pfctl/rule_fixtures.h"

namespace vessora::pf {
namespace {

TEST(PfParser, ReadsTheTunnelRuleSetWithMacrosExpanded) {
  auto set = parseRules(testing::activateRules("utun4", "203.0.113.7"));
  ASSERT_TRUE(set) << set.error().description();
  EXPECT_EQ(set->blockPolicy, BlockPolicy::drop);
  // Names stay as the file writes them. The same rule set comes out with eth0 and tun4 only in the
  // nftables script, so the parser needs no knowledge of the system's interfaces.
  EXPECT_EQ(set->skip, (std::vector<std::string>{"lo", "awdl0", "p2p0"}));
  EXPECT_EQ(set->antispoof, (std::vector<Antispoof>{{"en0"}, {"utun4"}}));
  // The indexes below go up to 20, so a shorter list has to stop the test here.
  ASSERT_EQ(set->rules.size(), 21u);

  const Rule& blockOut = set->rules[0];
  EXPECT_EQ(blockOut.action, Action::block);
  EXPECT_EQ(blockOut.direction, Direction::out);
  // Without quick a later matching pass rule still overrides this block.
  EXPECT_FALSE(blockOut.quick);

  const Rule& privateIn = set->rules[2];
  EXPECT_TRUE(privateIn.quick);
  EXPECT_EQ(privateIn.direction, Direction::in);
  EXPECT_EQ(privateIn.from, (std::vector<std::string>{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}));
  // An empty list stands for any address.
  EXPECT_TRUE(privateIn.to.empty());

  const Rule& dhcp = set->rules[8];
  EXPECT_EQ(dhcp.interface, "en0");
  EXPECT_EQ(dhcp.protocols, (std::vector<std::string>{"tcp", "udp"}));
  // Written as one range, 67:68, and kept as its two ends.
  EXPECT_EQ(dhcp.fromPort, (PortRange{67, 68}));
  EXPECT_EQ(dhcp.toPort, (PortRange{67, 68}));

  const Rule& ping = set->rules[9];
  EXPECT_EQ(ping.interface, "utun4");
  EXPECT_EQ(ping.protocols, std::vector<std::string>{"icmp"});
  EXPECT_EQ(ping.to, std::vector<std::string>{"203.0.113.7"});
  // Code 0 is a real value here, not the absence of a code.
  EXPECT_EQ(ping.icmp, (IcmpMatch{8, 0}));

  const Rule& server = set->rules[19];
  EXPECT_EQ(server.protocols, (std::vector<std::string>{"tcp", "udp"}));
  EXPECT_EQ(server.to, std::vector<std::string>{"203.0.113.7"});

  const Rule& tunnel = set->rules[20];
  EXPECT_EQ(tunnel.interface, "utun4");
  // With every list empty, the rule covers all IPv4 traffic on the tunnel interface.
  EXPECT_TRUE(tunnel.from.empty() && tunnel.to.empty() && tunnel.protocols.empty());
}

TEST(PfParser, ReadsTheNoTunnelRuleSet) {
  auto set = parseRules(testing::disconnectedRules("198.51.100.20"));
  ASSERT_TRUE(set) << set.error().description();
  EXPECT_EQ(set->skip.front(), "lo0");
  ASSERT_EQ(set->rules.size(), 9u);
  EXPECT_EQ(set->rules[7].to, std::vector<std::string>{"198.51.100.20"});
  EXPECT_EQ(set->rules[8].from, std::vector<std::string>{"198.51.100.20"});
}

TEST(PfParser, MacrosMayHoldListsAndBlockRulesTheirOwnPolicy) {
  // The braces come from the macro, not from the rule, and the list must read the same. The rule's
  // own "drop" stands beside the set's "return" without replacing it, and the comment is cut off.
  auto set = parseRules(
      "nets = \"{ 10.0.0.0/8 192.168.0.0/16 }\"\n"
      "set block-policy return\n"
      "block drop out quick to $nets  # comment\n");
  ASSERT_TRUE(set) << set.error().description();
  EXPECT_EQ(set->blockPolicy, BlockPolicy::reject);
  EXPECT_EQ(set->rules[0].blockPolicy, BlockPolicy::drop);
  EXPECT_EQ(set->rules[0].to, (std::vector<std::string>{"10.0.0.0/8", "192.168.0.0/16"}));
}

// Anything outside the subset fails the whole file at its line, so a
// caller never gets a filter that does less than the file says.
TEST(PfParser, RefusesWhatItCannotTranslateNamingTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  // The first and the antispoof case put valid lines before the bad one, so a line number that was
  // always 1 would not pass. The message is matched only in part, which leaves its wording free to
  // grow.
  const Case cases[] = {
      {"block all\npass out to 2001:db8::1\n", 2, "not an IPv4 address"},
      {"pass inet6 all\n", 1, "IPv6"},
      {"pass to example.com\n", 1, "not an IPv4 address"},
      {"pass to 10.0.0.0/33\n", 1, "not an IPv4 address"},
      {"pass to ! 10.0.0.1\n", 1, "negated"},
      {"pass proto tcp to any port 80 flags S/SA\n", 1, "unsupported \"flags\""},
      {"pass to any port 80\n", 1, "ports need proto"},
      {"pass proto tcp to any port 90:80\n", 1, "port range"},
      {"pass proto gre all\n", 1, "unsupported protocol"},
      {"pass proto udp all icmp-type 8\n", 1, "icmp-type needs proto icmp"},
      {"pass on $missing all\n", 1, "undefined macro"},
      {"nat on en0 from any to any -> 1.2.3.4\n", 1, "unsupported statement"},
      {"set limit states 100\n", 1, "unsupported option"},
      {"set block-policy maybe\n", 1, "unknown block policy"},
      {"block all\npass quick all\nantispoof for en0\n", 3, "antispoof must come before"},
      {"x = \"en0\n", 1, "unterminated"},
      {"pass all keep\n", 1, "expected \"state\""},
      {"pass out quick to { }\n", 1, "empty list"},
      {"pass on en0;rm all\n", 1, "not an interface name"},
  };
  for (const Case& c : cases) {
    auto set = parseRules(c.text);
    ASSERT_FALSE(set) << c.text;
    // The error is asked for by type because the line number exists only in ParseError; the
    // pointer is null if the result holds another kind.
    const auto* error = set.error().as<ParseError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_NE(error->message.find(c.message), std::string::npos) << c.text << " -> " << error->message;
  }
}

}  // namespace
}  // namespace vessora::pf
