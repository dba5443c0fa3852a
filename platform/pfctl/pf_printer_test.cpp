/*
 * Checks that parser and printer agree: rule text is parsed, printed as a listing, joined back
 * into text and parsed again, and both rounds must match. A second case pins the exact lines that
 * lists expand to, and their order.
 */
#include "platform/pfctl/pf_printer.h"

#include <gtest/gtest.h>

#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/rule_fixtures.h"

namespace vessora::pf {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The listing is what a later load gets back: reading it must give the
// same listing again, for both rule sets the kill switch writes.
TEST(PfPrinter, ListingReadsBackToTheSameListing) {
  for (const std::string& text :
       {testing::activateRules("utun2", "203.0.113.7"), testing::disconnectedRules("198.51.100.20")}) {
    auto first = parseRules(text);
    ASSERT_TRUE(first) << first.error().description();
    const auto listing = printRules(*first);
    auto second = parseRules(joined(listing));
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_EQ(printRules(*second), listing);
    // The listings alone could agree while both lack something, such as a skipped interface the
    // printer left out, so these fields are compared on their own.
    EXPECT_EQ(second->skip, first->skip);
    EXPECT_EQ(second->antispoof, first->antispoof);
  }
}

TEST(PfPrinter, ExpandsListsOneLinePerProtocolAndAddress) {
  auto set = parseRules(
      "set block-policy return\n"
      "pass in quick on en0 proto {tcp, udp} from { 10.0.0.0/8, 192.168.0.0/16 } port 67:68 to any port 53\n"
      "block drop out all\n");
  ASSERT_TRUE(set);
  // Two protocols times two addresses give four lines, with the protocol changing slowest. The
  // pass rules gain a "keep state" that the input left out; the block rule does not.
  EXPECT_EQ(printRules(*set), (std::vector<std::string>{
                                  "set block-policy return",
                                  "pass in quick on en0 proto tcp from 10.0.0.0/8 port 67:68 to any port 53 keep state",
                                  "pass in quick on en0 proto tcp from 192.168.0.0/16 port 67:68 to any port 53 keep state",
                                  "pass in quick on en0 proto udp from 10.0.0.0/8 port 67:68 to any port 53 keep state",
                                  "pass in quick on en0 proto udp from 192.168.0.0/16 port 67:68 to any port 53 keep state",
                                  "block drop out all",
                              }));
}

}  // namespace
}  // namespace vessora::pf
