/*
 * Checks the nftables text that tableScript builds, as plain strings, without a kernel. The script
 * helper parses rule text, adds a stored state and fixed interface facts, and returns the whole
 * transaction; chain then cuts one chain out of it, so the tests can compare the wording and order
 * of its rules. The tests go from a full tunnel rule set to block policies and then to a table
 * that stores state without filtering.
 */
#include "platform/pfctl/nft_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/rule_fixtures.h"

namespace vessora::pf {
namespace {

// Only upper bits are set, as tableScript requires. The expected rules compare under 0xffff0000
// and keep the lower half with 0x0000ffff, so a mark already in the low 16 bits survives.
constexpr std::uint32_t kMark = 0x2a2a0000;

// The default route is on eth0, so rules the fixture writes for en0 are expected on eth0, and
// those for utun4 on tun4.
InterfaceFacts facts() {
  InterfaceFacts facts;
  facts.names = {"lo", "eth0", "tun4"};
  facts.defaultRoute = "eth0";
  facts.addresses["eth0"] = {{"192.0.2.10", 24}};
  return facts;
}

// The rules of one chain of the script, in order.
std::vector<std::string> chain(const std::string& script, const std::string& name) {
  // The match is by exact indentation: two blanks before the chain's header and its closing brace,
  // four before its rules. A chain that is not in the script gives an empty list, and the line
  // with the hook is left out.
  std::vector<std::string> lines;
  std::istringstream in(script);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "  chain " + name + " {") {
      inside = true;
    } else if (inside && line == "  }") {
      break;
    } else if (inside && !line.starts_with("    type ")) {
      lines.push_back(line.substr(4));
    }
  }
  return lines;
}

std::string script(const std::string& rules, bool enabled = true) {
  auto set = parseRules(rules);
  EXPECT_TRUE(set) << set.error().description();
  FilterState state{enabled, 0, std::vector<std::string>{"kept"}};
  return tableScript(state, *set, facts(), kMark);
}

TEST(NftScript, TunnelRuleSetOnThisSystemsInterfaces) {
  const std::string text = script(testing::activateRules("utun4", "203.0.113.7"));
  const auto input = chain(text, "input");
  ASSERT_GE(input.size(), 6u);
  // Loopback first, then IPv6 shut everywhere else before any pass rule.
  EXPECT_EQ(input[0], "iifname \"lo\" accept");
  EXPECT_EQ(input[1], "meta nfproto ipv6 iifname != \"lo\" drop");
  EXPECT_EQ(input[2], "iifname \"awdl0\" accept");
  EXPECT_EQ(input[4], "ct state established,related ct mark and 0xffff0000 == 0x2a2a0000 accept");
  // Spoofed sources of the physical network, then the quick private range.
  EXPECT_EQ(input[5], "iifname != \"eth0\" ip saddr 192.0.2.10/24 drop");
  // The second half of antispoof: our own address as a source is dropped on every interface that
  // was not accepted above.
  EXPECT_EQ(input[6], "ip saddr 192.0.2.10 drop");
  EXPECT_EQ(input[7], "ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 } "
                      "ct mark set ct mark and 0x0000ffff or 0x2a2a0000 accept");
  // Last match wins without quick: the tunnel pass comes before the block.
  EXPECT_EQ(input[8], "iifname \"tun4\" ct mark set ct mark and 0x0000ffff or 0x2a2a0000 accept");
  // The general block has no quick, so it ends the chain and takes what no rule before it decided.
  EXPECT_EQ(input.back(), "drop");

  const auto output = chain(text, "output");
  EXPECT_EQ(output.back(), "drop");
  EXPECT_NE(std::find(output.begin(), output.end(),
                      "oifname \"eth0\" meta l4proto { tcp, udp } ip daddr 203.0.113.7 "
                      "ct mark set ct mark and 0x0000ffff or 0x2a2a0000 accept"),
            output.end());
  EXPECT_NE(std::find(output.begin(), output.end(),
                      "oifname \"tun4\" meta l4proto icmp ip daddr 203.0.113.7 icmp type 8 icmp code 0 "
                      "ct mark set ct mark and 0x0000ffff or 0x2a2a0000 accept"),
            output.end());
  // Forwarded packets meet the same rules as outgoing ones.
  EXPECT_EQ(chain(text, "forward"), output);
}

TEST(NftScript, BlockPolicyAndDirectionsDecideEachChain) {
  const std::string text = script(
      "set block-policy return\n"
      "block in all\n"
      "block drop out quick proto udp to 198.51.100.1 port 53\n");
  // This block names no policy, so the set's "return" applies and becomes reject; the output
  // rule's own "drop" overrides it.
  EXPECT_EQ(chain(text, "input").back(), "reject");
  const auto output = chain(text, "output");
  EXPECT_EQ(output.back(), "meta l4proto udp ip daddr 198.51.100.1 th dport 53 drop");
  EXPECT_EQ(std::count(output.begin(), output.end(), "reject"), 0);
}

TEST(NftScript, TableHoldsOnlyTheStateUnlessEnabled) {
  // Naming the table first creates it if it is absent; deleting a table that does not exist would
  // fail the whole transaction.
  const std::string table = "table inet vessora_pf\ndelete table inet vessora_pf\n";
  EXPECT_EQ(tableScript(FilterState{}, RuleSet{}, facts(), kMark), table);

  const std::string enabledEmpty = tableScript(FilterState{true, 5, std::nullopt}, RuleSet{}, facts(), kMark);
  EXPECT_EQ(enabledEmpty.substr(0, enabledEmpty.find("  chain input")),
            table +
                "table inet vessora_pf {\n  chain pf_status {\n"
                "    counter comment \"status enabled 5 empty\"\n  }\n  chain pf_state {\n  }\n");

  // Enabled with nothing loaded holds everything but loopback.
  for (const char* hook : {"input", "output", "forward"}) {
    EXPECT_NE(enabledEmpty.find(std::string("type filter hook ") + hook + " priority filter; policy drop;"),
              std::string::npos)
        << hook;
  }
  // The chain's drop policy does the blocking, so loopback needs the only rule.
  EXPECT_EQ(chain(enabledEmpty, "output"), std::vector<std::string>{"oifname \"lo\" accept"});

  const std::string disabled = script("block all\n", false);
  EXPECT_NE(disabled.find("counter comment \"rule kept\""), std::string::npos);
  EXPECT_EQ(disabled.find("hook"), std::string::npos);
}

}  // namespace
}  // namespace vessora::pf
