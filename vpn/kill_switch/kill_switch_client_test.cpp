#include "vpn/kill_switch/kill_switch_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/support/launch_values.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/file_contents.h"
#include "platform/net/pinned_hosts.h"
#include "testing/temp_folder.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora {
namespace {

using testing::outcome;

class RecordingDelegate final : public KillSwitchClientDelegate {
 public:
  std::vector<XPCClientState> states;
  void helperStateChanged(XPCClientState state) override { states.push_back(state); }
};

class KillSwitchClientTest : public ::testing::Test {
 protected:
  testing::TempFolder home;
  // The hive takes rule files only from the caller's own cache folder of
  // the application, ~/.cache/<bundle name>.
  testing::ScopedEnvironment homeVariable{"HOME", home.path().string()};
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", std::nullopt};
  std::filesystem::path ruleFolder = home / ".cache" / bundleName();
  std::shared_ptr<testing::FakeHiveClient> hive = std::make_shared<testing::FakeHiveClient>();
  std::shared_ptr<KillSwitchClient> client = KillSwitchClient::make(hive);
};

TEST_F(KillSwitchClientTest, HandsTheRulesOverAsAnOwnerOnlyFileInTheHiveRuleFolderAndRemovesItOnReply) {
  std::string url;
  std::filesystem::path file;
  std::string contents;
  unsigned mode = 0;
  Future<bool>::Complete reply;
  hive->onFirewallActivate = [&](const std::string& rulesPath, bool) {
    url = rulesPath;
    file = rulesPath.substr(std::string("file://").size());
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    contents = text.str();
    mode = testing::modeOf(file);
    return Future<bool>::make([&](const Future<bool>::Complete& complete) { reply = complete; });
  };

  std::optional<Result<bool>> result;
  client->activate({"block in all", "block out all"})->observe([&](const Result<bool>& r) { result.emplace(r); });
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  EXPECT_EQ(file.parent_path(), ruleFolder);
  EXPECT_EQ(contents, "block in all\nblock out all\n");
  EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(testing::modeOf(ruleFolder), 0700u);
  EXPECT_EQ(hive->calls, std::vector<std::string>{"firewallActivate " + url});  // loaded for real, not validated
  // The answer comes after the call returned; the file waits for it.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(result);
  reply(true);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(result && result->isSuccess());
  EXPECT_TRUE(result->value());
}

// A run that ended before the hive answered (a crash, a kill) leaves its
// rule file; the next run's client removes it, and nothing else of the
// folder.
TEST_F(KillSwitchClientTest, RuleFilesOfARunThatEndedMidActivationGoWithTheNextClient) {
  std::filesystem::path file;
  hive->onFirewallActivate = [&](const std::string& rulesPath, bool) {
    file = rulesPath.substr(std::string("file://").size());
    return Future<bool>::make([](const Future<bool>::Complete&) {});
  };
  client->activate({"block in all"});
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto other = ruleFolder / "CrashReports";
  std::filesystem::create_directory(other);
  const auto openVPNFile = ruleFolder / "ovpn-left";
  std::ofstream(openVPNFile) << "kept";
  const auto link = ruleFolder / "rules-link";
  std::filesystem::create_symlink(openVPNFile, link);

  client.reset();
  client = KillSwitchClient::make(hive);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(openVPNFile));
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a link is not ours to remove";
}

TEST_F(KillSwitchClientTest, ARefusedOrFailedActivationFailsAndLeavesNoFile) {
  struct Case {
    const char* name;
    FuturePtr<bool> reply;
    std::function<bool(const Error&)> expected;
  };
  const Error helperError = FirewallError{FirewallError::Kind::activate, intercomm::hiveError(5102)};
  const Case cases[] = {
      {"refused", Future<bool>::withValue(false),
       [](const Error& e) { return e.is(KillSwitchClientError::rejected); }},
      {"helper error", Future<bool>::withError(helperError),
       [&](const Error& e) { return e.isSameObject(helperError); }},
  };
  for (const auto& c : cases) {
    hive->onFirewallActivate = [&](const std::string&, bool) { return c.reply; };
    auto result = outcome(client->activate({"block in all"}));
    ASSERT_TRUE(result && result->isFailure()) << c.name;
    EXPECT_TRUE(c.expected(result->error())) << c.name << ": " << result->error().description();
    EXPECT_TRUE(std::filesystem::is_empty(ruleFolder)) << c.name;
  }
}

TEST_F(KillSwitchClientTest, WithoutTheHiveClientNothingIsWrittenOrSent) {
  std::weak_ptr<testing::FakeHiveClient> weak = hive;
  hive.reset();
  ASSERT_TRUE(weak.expired());
  auto activation = outcome(client->activate({"block in all"}));
  ASSERT_TRUE(activation && activation->isFailure());
  EXPECT_TRUE(activation->error().is(KillSwitchClientError::unowned));
  EXPECT_TRUE(!std::filesystem::exists(ruleFolder) || std::filesystem::is_empty(ruleFolder));
  auto dns = outcome(client->changeDNS({"198.18.0.1"}, "Wi-Fi"));
  ASSERT_TRUE(dns && dns->isFailure());
  EXPECT_TRUE(dns->error().is(FutureError::emptyInitValue));
}

TEST_F(KillSwitchClientTest, HostLookupNeverFails) {
  struct Case {
    const char* name;
    FuturePtr<std::string> reply;
    std::string expected;
  };
  const Case cases[] = {
      // Before any answer: an answer once given is kept for the next.
      {"empty answer passes through", Future<std::string>::withValue(""), ""},
      {"answer", Future<std::string>::withValue("198.51.100.20"), "198.51.100.20"},
      {"not connected", Future<std::string>::withError(XPCCommonClientError::notConnected()), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    hive->onResolveDNS = [&](const std::string&) { return c.reply; };
    auto result = outcome(client->resolveDNS("api.example"));
    ASSERT_TRUE(result && result->isSuccess()) << c.name;
    EXPECT_EQ(result->value(), c.expected) << c.name;
  }
  EXPECT_EQ(hive->calls.back(), "resolveDNS api.example");
}

// The rules admit the looked-up address and no name server the machine
// asks, so that address is where the host is reached while they hold; only
// a real answer for a host name pins it, a later look-up the filter holds
// back gets the address kept from before, and unpinned the host is looked
// up by its name again.
TEST_F(KillSwitchClientTest, AHostNameLookedUpIsReachedAtTheAnsweredAddressAlsoWhenALaterLookUpGetsNone) {
  struct Case {
    std::string name;
    FuturePtr<std::string> reply;
    std::string answer;
    std::optional<std::string> pinned;
  };
  const Case cases[] = {
      {"pin-answer.example", Future<std::string>::withValue("198.51.100.21"), "198.51.100.21", "198.51.100.21"},
      {"pin-empty.example", Future<std::string>::withValue(""), "", std::nullopt},
      {"127.0.0.1:8443", Future<std::string>::withValue("127.0.0.1"), "127.0.0.1", std::nullopt},
      // Held back by the filter: the address kept above.
      {"pin-answer.example", Future<std::string>::withValue(""), "198.51.100.21", "198.51.100.21"},
  };
  for (const auto& c : cases) {
    hive->onResolveDNS = [&](const std::string&) { return c.reply; };
    auto result = outcome(client->resolveDNS(c.name));
    ASSERT_TRUE(result && result->isSuccess()) << c.name;
    EXPECT_EQ(result->value(), c.answer) << c.name;
    client->pinHost(c.name, result->value());
    EXPECT_EQ(net::pinnedHostAddress(c.name), c.pinned) << c.name;
  }
  client->unpinHost("pin-answer.example");
  EXPECT_EQ(net::pinnedHostAddress("pin-answer.example"), std::nullopt);
  // Kept for the next run, in the application's own folder.
  EXPECT_EQ(fileContents(ruleFolder / "admitted-pin-answer.example"), "198.51.100.21");
}

TEST_F(KillSwitchClientTest, EveryPublishedHelperStateReachesTheDelegateWhileTheClientLives) {
  auto delegate = std::make_shared<RecordingDelegate>();
  client->setDelegate(delegate);
  for (auto state : {XPCClientState::interrupted, XPCClientState::requireUpdate, XPCClientState::connected}) {
    hive->setState(state);
  }
  EXPECT_EQ(delegate->states, (std::vector<XPCClientState>{XPCClientState::interrupted, XPCClientState::requireUpdate,
                                                           XPCClientState::connected}));
  client.reset();
  hive->setState(XPCClientState::invalid);
  EXPECT_EQ(delegate->states.size(), 3u);
}

}  // namespace
}  // namespace vessora
