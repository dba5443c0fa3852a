#include "vpn/kill_switch/kill_switch_rules.h"

#include <gtest/gtest.h>

#include "vpn/kill_switch/kill_switch_test_support.h"

namespace vessora::kill_switch {
namespace {

using testing::golden;

struct RuleSetCase {
  const char* golden;
  std::vector<std::string> lines;
  std::size_t count;
};

TEST(KillSwitchRulesTest, RuleSetsMatchTheirFixturesLineForLine) {
  const RuleSetCase cases[] = {
      {"activate_with_server.rules", activateRules("utun3", "203.0.113.7"), 30},
      {"activate_without_server.rules", activateRules("utun3", std::nullopt), 27},
      {"disconnected_none.rules", disconnectedRules({}), 14},
      {"disconnected_one.rules", disconnectedRules({"198.51.100.20"}), 16},
      {"disconnected_two.rules", disconnectedRules({"198.51.100.20", "2001:db8::5"}), 18},
  };
  for (const auto& c : cases) {
    const std::string expected = golden(c.golden);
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

TEST(KillSwitchRulesTest, FileTextEndsEveryLineWithABreak) {
  EXPECT_EQ(rulesFileText({"block in all", "block out all"}), "block in all\nblock out all\n");
  EXPECT_EQ(rulesFileText({}), "\n");
}

}  // namespace
}  // namespace vessora::kill_switch
