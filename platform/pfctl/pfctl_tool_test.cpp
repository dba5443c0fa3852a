#include "platform/pfctl/pfctl_tool.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/pfctl/nftables.h"
#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/pf_printer.h"
#include "platform/pfctl/rule_fixtures.h"
#include "testing/temp_folder.h"

namespace vessora::pf {
namespace {

struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

// Each test gets a network namespace of its own, which goes with the test
// process: the machine's own filter is never touched.
class PfctlTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
  }

  ToolRun pfctl(const std::vector<std::string>& arguments) {
    std::ostringstream output, error;
    const int status = runPfctl(arguments, output, error);
    return {status, output.str(), error.str()};
  }

  std::string file(const std::string& name, const std::string& text) {
    const auto path = folder_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  std::string ruleset() {
    Nftables nft;
    auto listing = nft.run("list ruleset");
    EXPECT_TRUE(listing);
    return listing ? *listing : "";
  }

  vessora::testing::TempFolder folder_;
};

std::string listingOf(const std::string& text) {
  std::string listing;
  for (const std::string& line : printRules(*parseRules(text))) listing += line + "\n";
  return listing;
}

TEST_F(PfctlTool, EnablesAndDisablesOnceEach) {
  EXPECT_EQ(pfctl({"-s", "info"}).output, "Status: Disabled\n");
  EXPECT_EQ(pfctl({"-e"}).status, 0);
  EXPECT_TRUE(pfctl({"-s", "info"}).output.starts_with("Status: Enabled for 0 days 00:00:0"));
  const ToolRun again = pfctl({"-e"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.error, "pfctl: pf already enabled\n");
  EXPECT_EQ(pfctl({"-d"}).status, 0);
  const ToolRun twice = pfctl({"-d"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.error, "pfctl: pf already disabled\n");
  EXPECT_EQ(pfctl({"-s", "info"}).output, "Status: Disabled\n");
}

TEST_F(PfctlTool, LoadsListsAndFlushesLeavingOtherTablesAlone) {
  Nftables nft;
  auto theirs = nft.run("table ip theirs {\n chain input { type filter hook input priority 0; policy accept; }\n}\n");
  ASSERT_TRUE(theirs) << theirs.error().description();
  const std::string before = ruleset();
  const std::string rules = pf::testing::activateRules("tun4", "203.0.113.7");

  ASSERT_EQ(pfctl({"-e"}).status, 0);
  const ToolRun load = pfctl({"-f", file("rules.conf", rules)});
  ASSERT_EQ(load.status, 0) << load.error;
  EXPECT_EQ(pfctl({"-s", "rules"}).output, listingOf(rules));
  EXPECT_NE(ruleset().find("hook output"), std::string::npos);

  // A listing loads back as it was: what the helper's save and restore do.
  const std::string saved = file("saved.conf", pfctl({"-s", "rules"}).output);
  ASSERT_EQ(pfctl({"-f", file("other.conf", "block all\n")}).status, 0);
  ASSERT_EQ(pfctl({"-f", saved}).status, 0);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, listingOf(rules));

  ASSERT_EQ(pfctl({"-F", "all"}).status, 0);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, "");
  EXPECT_TRUE(pfctl({"-s", "info"}).output.starts_with("Status: Enabled"));
  EXPECT_EQ(ruleset().find("hook output priority filter"), std::string::npos);

  ASSERT_EQ(pfctl({"-d"}).status, 0);
  EXPECT_EQ(ruleset(), before);
}

TEST_F(PfctlTool, RulesLoadedWhileDisabledFilterOnlyOnceEnabled) {
  ASSERT_EQ(pfctl({"-f", file("rules.conf", "block all\n")}).status, 0);
  EXPECT_EQ(ruleset().find("hook"), std::string::npos);
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  EXPECT_NE(ruleset().find("hook input"), std::string::npos);
  EXPECT_EQ(pfctl({"-s", "rules"}).output, "set block-policy drop\nblock all\n");
}

// Connections a loaded rule set passed ride on as established; those from
// before a load (made through a tunnel that is gone, say) must match a rule
// of the new set again, so every load tags its connections anew.
TEST_F(PfctlTool, EachLoadTagsItsOwnConnections) {
  const auto mark = [this] {
    const std::string text = ruleset();
    const std::size_t at = text.find("ct state established,related ct mark ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find(' ', at + 40) - at);
  };
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  const std::string rules = file("rules.conf", "block all\n");
  ASSERT_EQ(pfctl({"-f", rules}).status, 0);
  const std::string first = mark();
  ASSERT_EQ(pfctl({"-f", rules}).status, 0);
  EXPECT_FALSE(first.empty());
  EXPECT_NE(mark(), first);
}

TEST_F(PfctlTool, RefusedFileOrCheckOnlyChangesNothing) {
  ASSERT_EQ(pfctl({"-e"}).status, 0);
  ASSERT_EQ(pfctl({"-f", file("good.conf", "block out all\n")}).status, 0);
  const std::string before = pfctl({"-s", "rules"}).output;
  const std::string bad = file("bad.conf", "block all\npass to example.com\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case refused[] = {
      {{"-f", bad}, "pfctl: " + bad + ":line 2: not an IPv4 address or network: \"example.com\"\n"},
      {{"-n", "-f", bad}, "pfctl: " + bad + ":line 2: not an IPv4 address or network: \"example.com\"\n"},
      {{"-f", (folder_ / "missing.conf").string()},
       "pfctl: cannot open the file " + (folder_ / "missing.conf").string() + ": No such file or directory\n"},
      {{}, "pfctl: no command given\n"},
      {{"-E"}, "pfctl: unsupported arguments\n"},
      {{"-s", "states"}, "pfctl: unsupported arguments\n"},
      {{"-F", "rules"}, "pfctl: unsupported arguments\n"},
      {{"-f"}, "pfctl: unsupported arguments\n"},
  };
  for (const Case& c : refused) {
    const ToolRun run = pfctl(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error, c.error);
  }
  const ToolRun check = pfctl({"-n", "-f", file("other.conf", "pass all\n")});
  EXPECT_EQ(check.status, 0) << check.error;
  EXPECT_EQ(pfctl({"-s", "rules"}).output, before);
}

}  // namespace
}  // namespace vessora::pf
