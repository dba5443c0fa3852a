#include "platform/networksetup/link_table.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>

#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/system/command_runner.h"

namespace vessora::netsetup {
namespace {

std::optional<nlohmann::json> ipListing() {
  const auto listed = system::runCommand("/usr/sbin/ip", {"-j", "-d", "link", "show"});
  if (listed.failed()) return std::nullopt;
  return nlohmann::json::parse(listed.output);
}

// The kernel's own answer, read the way iproute2 reads it: the same links in
// the same order, with the same hardware types and kinds. Other programs may
// add or remove links meanwhile: a listing that changed around our reading
// is read again.
TEST(LinkTable, ListsWhatIpListsHere) {
  std::optional<std::vector<LinkFacts>> links;
  std::optional<nlohmann::json> before;
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = ipListing();
    if (!before) GTEST_SKIP() << "no ip to compare with";
    links = readLinks();
    if (ipListing() == before) break;
  }
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), before->size());
  for (std::size_t i = 0; i < links->size(); ++i) {
    const auto& expected = (*before)[i];
    const LinkFacts& link = (*links)[i];
    EXPECT_EQ(link.name, expected.value("ifname", ""));
    const std::string kind = expected.contains("linkinfo") ? expected["linkinfo"].value("info_kind", "") : "";
    EXPECT_EQ(link.kind, kind) << link.name;
    EXPECT_EQ(link.type == ARPHRD_ETHER, expected.value("link_type", "") == "ether") << link.name;
  }
  EXPECT_NE(std::find_if(links->begin(), links->end(),
                         [](const LinkFacts& link) { return link.name == "lo" && link.type == ARPHRD_LOOPBACK; }),
            links->end());
}

}  // namespace
}  // namespace vessora::netsetup
