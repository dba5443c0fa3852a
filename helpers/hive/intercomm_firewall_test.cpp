#include "helpers/hive/intercomm_firewall.h"

#include <chrono>
#include <fstream>

#include "helpers/hive/filter_holder.h"
#include "helpers/hive/test/hive_test_support.h"
#include "intercomm/intercomm_services.h"

namespace vessora::hive {
namespace {

using vessora::testing::ToolBox;

// Both parts are compared, since a reply may carry true and an error at once.
struct Reply {
  bool value = false;
  std::optional<ipc::RemoteError> error;
  friend bool operator==(const Reply&, const Reply&) = default;
};

class IntercommFirewallTest : public HivePartTest {
 protected:
  template <typename Request>
  Reply ask(Request request) {
    Reply reply;
    int calls = 0;
    // The lambda writes to locals of `ask`, so the completion has to run before the request
    // returns. Counting the calls catches a path that answers twice or not at all.
    request([&](bool v, std::optional<ipc::RemoteError> e) { reply = {v, e}, ++calls; });
    EXPECT_EQ(calls, 1);
    return reply;
  }

  // Built with the fixture's default environment; tests that change a setting create a firewall of
  // their own.
  std::shared_ptr<IntercommFirewall> firewall_ = std::make_shared<IntercommFirewall>(console_, environment());
};

// A tool stuck on something a user holds (a lock, say) is ended at the
// time limit and the request answered as failed, so the connection serves on.
TEST_F(IntercommFirewallTest, AToolThatHangsIsEndedAtTheTimeLimit) {
  auto environment = this->environment();
  environment.toolTimeLimit = std::chrono::milliseconds(300);
  auto firewall = std::make_shared<IntercommFirewall>(console_, environment);
  // It shrugs off SIGINT and SIGTERM alike: only SIGKILL ends it.
  tools_.script({{{"pfctl"}, "", "", 0, true, {}}});
  const auto start = std::chrono::steady_clock::now();
  // The ended tool counts as a failed query, hence 5000. The enable below fails without a code,
  // because no "already" text was printed.
  EXPECT_EQ(ask([&](auto done) { firewall->firewallStateWithCompletion(done); }),
            (Reply{false, intercomm::hiveError(5000)}));
  EXPECT_EQ(ask([&](auto done) { firewall->firewallEnable(true, done); }), (Reply{false, std::nullopt}));
  // Two runs of 300 ms each leave wide room below 5 seconds, yet a tool that was never ended would
  // exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(IntercommFirewallTest, StateReadsTheStatusLine) {
  struct Case {
    ToolBox::Rule pfctl;
    Reply expected;
  };
  // The last case prints an enabled status but exits with 1: the exit status wins and the text is
  // not trusted.
  const std::vector<Case> cases = {
      {{{"pfctl", "-s", "info"}, "Status: Enabled for 0 days 00:12:01\n", "", 0}, {true, std::nullopt}},
      {{{"pfctl", "-s", "info"}, "Status: Disabled\n", "", 0}, {false, std::nullopt}},
      {{{"pfctl", "-s", "info"}, "Status: Enabled for 1 days\n", "pfctl: /dev/pf: Permission denied\n", 1},
       {false, intercomm::hiveError(5000)}},
  };
  for (const Case& c : cases) {
    tools_.script({c.pfctl});
    EXPECT_EQ(ask([&](auto done) { firewall_->firewallStateWithCompletion(done); }), c.expected) << c.pfctl.output;
  }
  // Covers all three requests at once, in order. Both streams are sent each time, even when empty
  // or when the query failed.
  EXPECT_EQ(console_->taken(), (std::vector<std::string>{
                                   "stdout: Status: Enabled for 0 days 00:12:01", "stderror: ",
                                   "stdout: Status: Disabled", "stderror: ",
                                   "stdout: Status: Enabled for 1 days", "stderror: pfctl: /dev/pf: Permission denied"}));
}

TEST_F(IntercommFirewallTest, EnableAndDisableReportAnAlreadySetFilter) {
  struct Case {
    bool enable;
    ToolBox::Rule pfctl;
    Reply expected;
  };
  // The exit status sets the value and the text sets the error, independently: exit 0 with
  // "already disabled" gives true and 5101, while an unknown failure gives false and no code.
  const std::vector<Case> cases = {
      {true, {{"pfctl", "-e"}, "", "pf enabled\n", 0}, {true, std::nullopt}},
      {true, {{"pfctl", "-e"}, "", "pfctl: pf already enabled\n", 1}, {false, intercomm::hiveError(5100)}},
      {false, {{"pfctl", "-d"}, "", "pfctl: pf already disabled\n", 0}, {true, intercomm::hiveError(5101)}},
      {false, {{"pfctl", "-d"}, "", "pfctl: something else\n", 1}, {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    tools_.script({c.pfctl});
    EXPECT_EQ(ask([&](auto done) { firewall_->firewallEnable(c.enable, done); }), c.expected) << c.pfctl.error;
  }
}

// Whoever puts the filter on or its rules in place is its holder, whose
// quit a later hive may lift it for; once it is off no one holds it,
// whether this switch-off did it or found it done. Asking after the filter
// holds nothing, and a switch-off that failed keeps the holder.
TEST_F(IntercommFirewallTest, TheCallerPuttingTheFilterOnHoldsItUntilItIsOff) {
  auto environment = this->environment();
  const auto note = folder_ / "holder";
  environment.filterHolder = std::make_shared<FilterHolder>(note);
  environment.callerProcess = ::getpid();
  auto firewall = std::make_shared<IntercommFirewall>(console_, environment);
  // The expected note pairs the process id with its start time, which tells this process from a
  // later one given the same id.
  const std::optional<FilterHolderNote> holder =
      FilterHolderNote{environment.callerFolders.caller, {::getpid(), *processStartTime(::getpid())}};
  // Scripts one pfctl answer, makes the request and drops its reply. Reading through a new
  // FilterHolder shows what was stored at the path, as a later hive would find it, not what the
  // first object remembers.
  const auto run = [&](ToolBox::Rule pfctl, std::function<void(IntercommFirewall::FirewallCompletion)> request) {
    tools_.script({std::move(pfctl)});
    ask(std::move(request));
    return FilterHolder(note).read();
  };
  const auto state = [&](auto done) { firewall->firewallStateWithCompletion(done); };
  // The spaces make this no URL, so the request is refused before pfctl runs, and still the caller
  // must become the holder.
  const auto rules = [&](auto done) { firewall->firewallActivateWithRulesPath("not a url", false, done); };
  const auto on = [&](auto done) { firewall->firewallEnable(true, done); };
  const auto off = [&](auto done) { firewall->firewallEnable(false, done); };
  // The steps build on each other and their order matters: each starts from the note the step
  // before left behind.
  EXPECT_EQ(run({{"pfctl", "-s", "info"}, "Status: Enabled for 1 days\n", "", 0}, state), std::nullopt);
  EXPECT_EQ(run({{"pfctl"}, "", "", 0}, rules), holder);
  // Exit 1 without an "already" text means the filter may still be on, so the note must survive.
  EXPECT_EQ(run({{"pfctl", "-d"}, "", "pfctl: Operation not permitted\n", 1}, off), holder);
  EXPECT_EQ(run({{"pfctl", "-d"}, "", "", 0}, off), std::nullopt);
  EXPECT_EQ(run({{"pfctl", "-e"}, "", "", 0}, on), holder);
  // Also exit 1, but here the text says the filter is off, so the note goes.
  EXPECT_EQ(run({{"pfctl", "-d"}, "", "pfctl: pf already disabled\n", 1}, off), std::nullopt);
}

TEST_F(IntercommFirewallTest, ActivateSendsItsConsoleTextsAndRefusesUnusablePaths) {
  const auto rules = std::filesystem::canonical(rulesFolder_) / "kill.conf";
  std::ofstream(rules) << "block all\n";
  tools_.script({{{"pfctl", "-n", "-f"}, "", "rules ok\n", 0}, {{"pfctl", "-f"}, "", "syntax error\n", 1}});

  // The path is given once as a file URL and once plain, and both must lead to a copy. Only the
  // first, with validation, may run pfctl with -n.
  EXPECT_EQ(ask([&](auto done) { firewall_->firewallActivateWithRulesPath("file://" + rules.string(), true, done); }),
            (Reply{true, std::nullopt}));
  EXPECT_EQ(console_->taken(), (std::vector<std::string>{"firewallActivate", "firewallActivate: true", "stdout: ",
                                                         "stderror: rules ok"}));
  EXPECT_EQ(ask([&](auto done) { firewall_->firewallActivateWithRulesPath(rules.string(), false, done); }),
            (Reply{false, std::nullopt}));
  // The copy's path stands as "<copy>" here, which shows that pfctl was not handed the caller's
  // own path.
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{{"sudo", "pfctl", "-n", "-f", "<copy>"},
                                                               {"sudo", "pfctl", "-f", "<copy>"}}));

  // This file exists but lies outside the rules folder, so the refusals below are not due to a
  // missing file.
  std::ofstream(folder_ / "elsewhere.conf") << "pass\n";
  std::filesystem::create_symlink(folder_ / "elsewhere.conf", rulesFolder_ / "link.conf");
  const auto canonicalRules = std::filesystem::canonical(rulesFolder_).string();
  // The first path fails as a URL because of its space. The rest pass that check and are refused
  // when the file is to be copied: files outside the folder, a link inside it, a way out through
  // "..", and a name that looks like an option.
  for (const std::string& path : {"file://" + canonicalRules + "/has space.conf", std::string("/etc/shadow"),
                                  (folder_ / "elsewhere.conf").string(), canonicalRules + "/link.conf",
                                  canonicalRules + "/../elsewhere.conf", std::string("-f")}) {
    console_->taken();
    EXPECT_EQ(ask([&](auto done) { firewall_->firewallActivateWithRulesPath(path, false, done); }),
              (Reply{false, intercomm::hiveError(5102)}))
        << path;
    // Just the opening text appears, because the request ends before `activate` sends its own.
    EXPECT_EQ(console_->taken(), std::vector<std::string>{"firewallActivate"}) << path;
  }
  EXPECT_TRUE(commands().empty());
}

TEST_F(IntercommFirewallTest, PfctlReadsACopyTakenFromTheCallersFileAndRemovedAfter) {
  const auto rules = std::filesystem::canonical(rulesFolder_) / "kill.conf";
  std::ofstream(rules) << "block drop all\n";
  tools_.script({{{"pfctl"}, "", "", 1, false, {SIGINT, SIGTERM}, 3}});
  EXPECT_EQ(ask([&](auto done) { firewall_->firewallActivateWithRulesPath(rules.string(), true, done); }),
            (Reply{false, std::nullopt}));
  // The script sets no error text, yet the file's line comes back on standard error, which proves
  // that the tool read the copied content.
  EXPECT_EQ(console_->taken(), (std::vector<std::string>{"firewallActivate", "firewallActivate: true", "stdout: ",
                                                         "stderror: block drop all"}));
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{{"sudo", "pfctl", "-n", "-f", "<copy>"}}));
  // The run exited with 1, so this also shows that the copy is removed after a failure.
  EXPECT_TRUE(hiveFolderEntries().empty());
}

TEST_F(IntercommFirewallTest, RestoreLoadsTheSavedRulesFromAPrivateFileAndRemovesIt) {
  // Nothing has been saved yet, so restoring fails quietly, without a console text.
  EXPECT_EQ(ask([&](auto done) { firewall_->firewallRulesRestoreWithCompletion(done); }), (Reply{false, std::nullopt}));
  EXPECT_TRUE(console_->taken().empty());

  tools_.script({{{"pfctl", "-s", "rules"}, "block drop all\npass on lo0\n", "", 0}});
  bool saved = false;
  firewall_->firewallRulesSaveWithCompletion([&](bool ok) { saved = ok; });
  EXPECT_TRUE(saved);
  // A failing query with empty output: had it replaced the saved text, the restores below would
  // load nothing.
  tools_.script({{{"pfctl", "-s", "rules"}, "", "", 1}});
  firewall_->firewallRulesSaveWithCompletion([&](bool ok) { saved = ok; });
  EXPECT_FALSE(saved);  // and the earlier rules stay saved
  // Drops the record of the two save runs so that the loop sees its own commands only.
  commands();

  // A second round shows that restoring does not use up the saved rules and that each round makes
  // and removes a copy of its own.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ask([&](auto done) { firewall_->firewallRulesRestoreWithCompletion(done); }), (Reply{true, std::nullopt}));
    EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{{"sudo", "pfctl", "-f", "<copy>"}}));
    EXPECT_TRUE(hiveFolderEntries().empty());
    EXPECT_EQ(console_->taken(), (std::vector<std::string>{"firewallActivate", "firewallActivate: false", "stdout: ",
                                                           "stderror: "}));
  }
}

}  // namespace
}  // namespace vessora::hive
