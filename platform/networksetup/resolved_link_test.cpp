/*
 * Checks the parsing of resolvectl listings on plain strings, and the detection of a running
 * resolved against a temporary folder and a scripted resolvectl. The runtime folder is absent at
 * first, so a test creates it when that condition should hold.
 */
#include "platform/networksetup/resolved_link.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"

namespace vessora::netsetup {
namespace {

using vessora::testing::ToolBox;

TEST(ResolvedLink, LinkServersAreTheBareAddressesOfTheListing) {
  struct Case {
    std::string listing;
    std::vector<std::string> servers;
  };
  // A link name may hold blanks, words that are not addresses are skipped, and text without "):"
  // gives an empty list.
  const Case cases[] = {
      {"Link 2 (eth0): 198.18.0.1 198.18.0.2", {"198.18.0.1", "198.18.0.2"}},
      {"Link 2 (eth0):", {}},
      {"Link 3 (Ethernet 2): 2001:db8::1 10.0.0.1", {"2001:db8::1", "10.0.0.1"}},
      {"Link 2 (eth0): 1.1.1.1:853#one.one.one.one [2001:db8::53]:53 fe80::1%2 9.9.9.9#dns.quad9.net",
       {"1.1.1.1", "2001:db8::53", "fe80::1", "9.9.9.9"}},
      {"Link 2 (eth0): not-an-address 10.0.0.1", {"10.0.0.1"}},
      {"Failed to resolve interface", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linkServers(c.listing), c.servers) << c.listing;
}

class ResolvedControl : public ::testing::Test {
 protected:
  // The order of these members matters: the tool lives in folder_, and paths_ takes its program
  // path from tools_.
  vessora::testing::TempFolder folder_;
  ToolBox tools_{folder_ / "tools", {"resolvectl"}};
  ResolvedPaths paths_{folder_ / "resolve", tools_.path("resolvectl")};
};

TEST_F(ResolvedControl, RunsWhereItsFolderIsAndResolvectlAnswers) {
  std::filesystem::create_directory(paths_.runtimeFolder);
  EXPECT_EQ(resolvedControl(paths_), tools_.path("resolvectl"));
  ASSERT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(tools_.calls()[0].arguments, std::vector<std::string>{"dns"});
}

TEST_F(ResolvedControl, DoesNotRunWithoutEitherOrWhenResolvectlFails) {
  // No runtime folder: resolvectl is not even asked.
  EXPECT_EQ(resolvedControl(paths_), std::nullopt);
  EXPECT_TRUE(tools_.calls().empty());

  std::filesystem::create_directory(paths_.runtimeFolder);
  tools_.script({{{"resolvectl", "dns"}, "", "Failed to get global data: Connection refused", 1}});
  EXPECT_EQ(resolvedControl(paths_), std::nullopt);

  // The runtime folder exists by now, so the missing program alone decides the result.
  EXPECT_EQ(resolvedControl({paths_.runtimeFolder, folder_ / "tools" / "missing"}), std::nullopt);
}

}  // namespace
}  // namespace vessora::netsetup
