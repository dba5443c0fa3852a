#include "vpn/helper_link/vessora_hive_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "foundation/logging/comet_logger.h"
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/helper_blessing.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/helper_link/test/helper_test_peers.h"

namespace vessora {
namespace {

using testing::Mailbox;
using State = XPCClientState;

constexpr auto kWait = std::chrono::seconds(10);

// Keeps the VPN events of the shared logger.
class VPNEvents final : public VPNComet {
 public:
  static VPNEvents& attached() {
    static std::shared_ptr<VPNEvents> events = [] {
      auto made = std::make_shared<VPNEvents>();
      CometLogger::shared().append({made});
      return made;
    }();
    return *events;
  }
  void vpnError(const std::string&, const Error&) override {}
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>& extra) override {
    lines.put(label + " " + (parameters ? flattenedText(*parameters) : "-") + " " + extra.value_or("-"));
  }
  Mailbox<std::string> lines;
};

// Keeps the hive client's state lines the shared logger hears.
class StateEvents final : public EventComet {
 public:
  static StateEvents& attached() {
    static std::shared_ptr<StateEvents> events = [] {
      auto made = std::make_shared<StateEvents>();
      CometLogger::shared().append({made});
      return made;
    }();
    return *events;
  }
  void event(const std::string& name, const LogParameters& parameters, const std::optional<LogParameters>&) override {
    if (name == "Helper link") lines.put(flattenedText(parameters));
  }
  Mailbox<std::string> lines;
};

class FakeBlessing final : public HelperBlessing {
 public:
  explicit FakeBlessing(Result<bool> outcome) : outcome_(std::move(outcome)) {}
  FuturePtr<bool> bless(std::string label) override {
    labels.push_back(label);
    return Future<bool>::make([&](const Future<bool>::Complete& complete) { complete(outcome_); });
  }
  std::vector<std::string> labels;

 private:
  Result<bool> outcome_;
};

class RecordingConsole final : public XPCConsoleClient {
 public:
  void console(const std::string& text) override { lines.put(text); }
  void openVPNEnded(int status) override { lines.put("ended " + std::to_string(status)); }
  Mailbox<std::string> lines;
};

// Waits for a future's outcome, which may come on any thread.
template <typename T>
std::optional<Result<T>> outcome(const FuturePtr<T>& future, std::chrono::milliseconds wait = kWait) {
  // Shared: the outcome may come after this wait gave up.
  auto box = std::make_shared<Mailbox<Result<T>>>();
  future->observe([box](const Result<T>& r) { box->put(r); });
  return box->take(wait);
}

XPCCommonClientError::Kind clientErrorKind(const Error& error) {
  const auto* e = error.as<XPCCommonClientError>();
  return e ? e->kind : XPCCommonClientError::Kind::emptyRemoteObject;
}

class VessoraHiveClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the client only talks to a hive that runs as root";
  }
  void TearDown() override {
    client_.reset();
    hiveListener_.stop();
  }

  void startHive() {
    ASSERT_TRUE(hiveListener_.start(folder_.path(), intercomm::kHiveServiceName, testing::HelperListener::hive(hive_)));
  }

  std::shared_ptr<VessoraHiveClient> makeClient(std::shared_ptr<HelperBlessing> blessing = nullptr,
                                                CometLogger* logger = &CometLogger::shared()) {
    client_ = VessoraHiveClient::make({.socketRoot = folder_.path(),
                                       .shortVersion = "2.1.2",
                                       .bundleVersion = "426689335",
                                       .callTimeout = dispatch::seconds(30),
                                       .blessing = std::move(blessing),
                                       .logger = logger});
    client_->subscribeToState([states = states](const State& state) {
      states->put(state);
      return true;
    });
    return client_;
  }

  // Lets the client's link report what happened when it opened (a missing
  // hive invalidates it at once).
  static void settle(const std::shared_ptr<VessoraHiveClient>& client) {
    if (auto connection = client->connection()) connection->queue().sync([] {});
  }

  // Every state emitted so far, in order.
  std::vector<State> emitted() {
    std::vector<State> all;
    while (auto state = states->take(std::chrono::milliseconds(0))) all.push_back(*state);
    return all;
  }

  std::shared_ptr<VessoraHiveClient> connectedClient() {
    startHive();
    auto client = makeClient();
    auto checked = outcome(client->checkVersion());
    EXPECT_TRUE(checked && checked->isSuccess());
    EXPECT_EQ(client->state(), State::connected);
    emitted();
    while (hive_->requests.take(std::chrono::milliseconds(0))) {
    }
    return client;
  }

  testing::TempFolder folder_;
  std::shared_ptr<testing::FakeHive> hive_ = std::make_shared<testing::FakeHive>();
  testing::HelperListener hiveListener_;
  // A logger of the test's own, outliving every client it is handed to.
  CometLogger ownLogger_;
  std::shared_ptr<VessoraHiveClient> client_;
  // Shared with the subscription: the link may still report a state from
  // its own queue while the test is being torn down.
  std::shared_ptr<Mailbox<State>> states = std::make_shared<Mailbox<State>>();
};

TEST_F(VessoraHiveClientTest, VersionReplyDecidesBetweenConnectedAndRequireUpdate) {
  struct Row {
    const char* name;
    testing::FakeHive::Versions hive;
    State expected;
  };
  const Row rows[] = {
      {"same versions", {"2.1.2", "426689335"}, State::connected},
      {"build differs in one digit", {"2.1.2", "426689336"}, State::requireUpdate},
      {"short version differs", {"2.1.3", "426689335"}, State::requireUpdate},
  };
  auto& events = VPNEvents::attached();
  startHive();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hive_->setVersions(row.hive);
    while (events.lines.take(std::chrono::milliseconds(0))) {
    }
    auto client = makeClient();
    auto checked = outcome(client->checkVersion());
    ASSERT_TRUE(checked.has_value());
    EXPECT_TRUE(checked->isSuccess());
    EXPECT_EQ(client->state(), row.expected);
    EXPECT_EQ(emitted(), (std::vector<State>{State::initializing, row.expected}));
    // A helper of another version is not talked to again.
    EXPECT_EQ(client->connection() == nullptr, row.expected == State::requireUpdate);
    // The event carries the application's versions, not the helper's.
    EXPECT_EQ(events.lines.take(), "Hive bundleVersion = 426689335; shortVersion = 2.1.2 -");
  }
}

// Observers hear a change without the client's lock held: one that waits
// for a thread asking the client something does not stall both.
TEST_F(VessoraHiveClientTest, ObserversMayWaitForThreadsThatAskTheClient) {
  startHive();
  auto client = makeClient();
  Mailbox<State> answered;
  std::thread asker;
  client->subscribeToState([&](const State& state) {
    if (state != State::connected) return true;
    asker = std::thread([&] { answered.put(client->state()); });
    // What the kill switch's observer does in effect when it waits for the
    // main queue while the main queue asks for the state.
    answered.put(answered.take(std::chrono::seconds(3)).value_or(State::invalid));
    return true;
  });
  auto checked = outcome(client->checkVersion());
  ASSERT_TRUE(checked && checked->isSuccess());
  asker.join();
  EXPECT_EQ(answered.take(std::chrono::seconds(0)), State::connected) << "the asking thread was stalled";
}

// The state lines go to the logging facade and none to
// standard output, which belongs to whoever started the program.
TEST_F(VessoraHiveClientTest, StateLinesGoToItsOwnLoggerNotStandardOutput) {
  auto& shared = StateEvents::attached();
  while (shared.lines.take(std::chrono::milliseconds(0))) {
  }
  auto recording = std::make_shared<StateEvents>();
  ownLogger_.append({recording});
  auto& events = *recording;
  startHive();
  hive_->setVersions({"2.1.3", "426689335"});
  ::testing::internal::CaptureStdout();
  auto client = makeClient(nullptr, &ownLogger_);
  auto checked = outcome(client->checkVersion());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(checked && checked->isSuccess());
  EXPECT_EQ(printed.find("state"), std::string::npos) << printed;
  EXPECT_EQ(events.lines.take(), "state = initializing");
  EXPECT_EQ(events.lines.take(), "state = requireUpdate");
  EXPECT_EQ(emitted(), (std::vector<State>{State::initializing, State::requireUpdate}));
  EXPECT_FALSE(shared.lines.take(std::chrono::milliseconds(0))) << "the process's logger heard the client";
}

TEST_F(VessoraHiveClientTest, MissingHiveMeansRequireUpdate) {
  auto client = makeClient();
  settle(client);
  EXPECT_EQ(client->state(), State::requireUpdate);
  EXPECT_EQ(client->connection(), nullptr);
  auto checked = outcome(client->checkVersion());
  ASSERT_TRUE(checked.has_value());
  ASSERT_TRUE(checked->isFailure());
  EXPECT_EQ(clientErrorKind(checked->error()), XPCCommonClientError::Kind::incorrectType);
  EXPECT_EQ(client->state(), State::requireUpdate);
}

// A hive that goes away while it is being checked (killed, say) is asked
// again half a second later, then after one, two and four seconds: its
// supervisor brings a new one within about a second. Only the versions of
// the hive that answers decide, or, when none does, it counts as missing.
TEST_F(VessoraHiveClientTest, AHiveLostDuringItsCheckIsAskedAgainBeforeItCountsAsMissing) {
  struct Row {
    const char* name;
    std::optional<testing::FakeHive::Versions> back;
    State expected;
  };
  const Row rows[] = {
      {"back with the same versions", testing::FakeHive::Versions{"2.1.2", "426689335"}, State::connected},
      {"back with other versions", testing::FakeHive::Versions{"2.1.3", "426689335"}, State::requireUpdate},
      {"never back", std::nullopt, State::requireUpdate},
  };
  dispatch::ManualClockScope clock;
  auto& time = static_cast<dispatch::ManualClock&>(dispatch::clock());
  // Lets virtual time pass in small steps, each one's looks done before the
  // next.
  const auto pass = [&](double seconds) {
    for (double passed = 0; passed < seconds; passed += 0.25) {
      time.advance(dispatch::seconds(0.25));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hive_ = std::make_shared<testing::FakeHive>();
    startHive();
    hive_->holdReplies();
    auto client = makeClient();
    emitted();
    auto checked = client->checkVersion();
    ASSERT_EQ(hive_->requests.take(), "version");
    hiveListener_.stop();

    pass(1.5);
    EXPECT_FALSE(outcome(checked, std::chrono::milliseconds(100)).has_value()) << "concluded while the hive was away";
    EXPECT_EQ(client->state(), State::initializing);
    if (row.back) {
      hive_ = std::make_shared<testing::FakeHive>();
      hive_->setVersions(*row.back);
      startHive();
    }
    pass(7);
    auto ended = outcome(checked);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->isSuccess(), row.back.has_value());
    EXPECT_EQ(client->state(), row.expected);
    EXPECT_EQ(emitted(), (std::vector<State>{State::initializing, row.expected}));
    hiveListener_.stop();
  }
}

TEST_F(VessoraHiveClientTest, SecondCheckWhileOneIsUnderWayIsRefused) {
  startHive();
  hive_->holdReplies();
  auto client = makeClient();
  auto first = client->checkVersion();
  EXPECT_EQ(hive_->requests.take(), "version");
  EXPECT_EQ(client->state(), State::initializing);
  auto second = outcome(client->checkVersion());
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->isFailure());
  EXPECT_EQ(clientErrorKind(second->error()), XPCCommonClientError::Kind::alreadyConnected);
  EXPECT_EQ(client->state(), State::initializing);
  // A request meanwhile is refused and leaves the state to the check.
  auto refused = outcome(client->flushDNS());
  ASSERT_TRUE(refused && refused->isFailure());
  EXPECT_EQ(clientErrorKind(refused->error()), XPCCommonClientError::Kind::notConnected);
  EXPECT_EQ(client->state(), State::initializing);
  EXPECT_FALSE(hive_->requests.take(std::chrono::milliseconds(200)).has_value());
}

TEST_F(VessoraHiveClientTest, CheckWithoutReplyEndsAfterTheTimeLimit) {
  dispatch::ManualClockScope clock;
  startHive();
  hive_->holdReplies();
  auto client = makeClient();
  auto checked = client->checkVersion();
  EXPECT_EQ(hive_->requests.take(), "version");
  auto pending = outcome(checked, std::chrono::milliseconds(100));
  EXPECT_FALSE(pending.has_value());
  static_cast<dispatch::ManualClock&>(dispatch::clock()).advance(dispatch::seconds(30));
  auto ended = outcome(checked);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(ended->isFailure());
  const auto* error = ended->error().as<XPCCommonClientError>();
  ASSERT_NE(error, nullptr);
  ASSERT_EQ(error->kind, XPCCommonClientError::Kind::proxy);
  EXPECT_TRUE(error->underlying->is(HelperCallTimedOut{"versionWithCompletion:"}));
  // A hive that does not answer is treated as a missing one.
  EXPECT_EQ(client->state(), State::requireUpdate);
}

TEST_F(VessoraHiveClientTest, RequestsEndWhenTheLinkGoesOrTheTimeLimitPasses) {
  dispatch::ManualClockScope clock;
  auto client = connectedClient();
  hive_->holdReplies();

  auto timedOut = client->flushDNS();
  EXPECT_EQ(hive_->requests.take(), "flushDNS");
  static_cast<dispatch::ManualClock&>(dispatch::clock()).advance(dispatch::seconds(30));
  auto ended = outcome(timedOut);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(ended->isFailure());
  EXPECT_EQ(clientErrorKind(ended->error()), XPCCommonClientError::Kind::proxy);

  auto cut = client->flushDNS();
  EXPECT_EQ(hive_->requests.take(), "flushDNS");
  auto server = hiveListener_.acceptedBox.take();
  ASSERT_TRUE(server.has_value());
  (*server)->invalidate();
  ended = outcome(cut);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(ended->isFailure());
  const auto* error = ended->error().as<XPCCommonClientError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, XPCCommonClientError::Kind::proxy);
  EXPECT_TRUE(error->underlying->is(ipc::ConnectionError::interrupted));
  EXPECT_EQ(states->take(), State::interrupted);
}

// A hive that dies during use is looked for until its successor answers,
// without anyone asking: the client is connected again over a new link.
// A check or an install of someone else's takes over from the search.
TEST_F(VessoraHiveClientTest, AHiveLostDuringUseIsFoundAgainOnceItIsBack) {
  dispatch::ManualClockScope clock;
  auto& time = static_cast<dispatch::ManualClock&>(dispatch::clock());
  // Advances the clock look by look until the hive hears a version request.
  const auto looksUntilAsked = [&](int looks) {
    for (int i = 0; i < looks; ++i) {
      time.advance(dispatch::seconds(1));
      if (auto request = hive_->requests.take(std::chrono::milliseconds(200))) return *request == "version";
    }
    return false;
  };

  auto client = connectedClient();
  hiveListener_.stop();
  EXPECT_EQ(states->take(), State::interrupted);
  EXPECT_FALSE(looksUntilAsked(5)) << "no hive listens";
  // What the application asks meanwhile fails and does not stop the search.
  auto meanwhile = outcome(client->flushDNS());
  ASSERT_TRUE(meanwhile && meanwhile->isFailure());
  // The new hive takes the link before it answers: it is asked again
  // within seconds, not after a request's whole time limit.
  hive_->holdReplies();
  startHive();
  EXPECT_TRUE(looksUntilAsked(20)) << "the hive that came back was never asked";
  EXPECT_TRUE(looksUntilAsked(12)) << "a silent hive was waited for";
  hive_->releaseHeld();
  EXPECT_EQ(states->take(), State::undefined);
  EXPECT_EQ(states->take(), State::connected);
  EXPECT_EQ(client->state(), State::connected);
  auto flushed = outcome(client->flushDNS());
  ASSERT_TRUE(flushed.has_value());
  EXPECT_TRUE(flushed->isSuccess());
  EXPECT_EQ(hive_->requests.take(), "flushDNS");

  // Lost again, and someone else checks before the hive is back: that
  // check, with its own few looks, decides, and the search ends.
  hiveListener_.stop();
  EXPECT_EQ(states->take(), State::interrupted);
  auto checking = client->checkVersion();
  for (int i = 0; i < 40; ++i) {
    time.advance(dispatch::seconds(0.25));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  auto checked = outcome(checking);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(client->state(), State::requireUpdate);
  startHive();
  EXPECT_FALSE(looksUntilAsked(10)) << "the search went on after another check";
  EXPECT_EQ(client->state(), State::requireUpdate);
}

// A request refused between the hive's going and its link's end (the
// first message sent on the link after it, which finds no hive, ends it)
// leaves the link undefined when it ends. That hive went away during use,
// it is not missing: the search goes on and finds its successor, and
// nothing asks for an install meanwhile.
TEST_F(VessoraHiveClientTest, AHiveLostDuringUseIsFoundWhateverRequestFailedBeforeItsLinkEnded) {
  dispatch::ManualClockScope clock;
  auto& time = static_cast<dispatch::ManualClock&>(dispatch::clock());
  auto client = connectedClient();
  const auto lostLink = client->connection();
  hiveListener_.stop();
  EXPECT_EQ(states->take(), State::interrupted);
  auto refused = outcome(client->ikev2Start({}));
  ASSERT_TRUE(refused && refused->isFailure());
  EXPECT_EQ(clientErrorKind(refused->error()), XPCCommonClientError::Kind::notConnected);
  EXPECT_EQ(states->take(), State::undefined);
  lostLink->invalidate();
  lostLink->queue().sync([] {});
  EXPECT_NE(client->state(), State::requireUpdate) << "a hive lost during use taken for a missing one";

  startHive();
  for (int look = 0; look < 10 && client->state() != State::connected; ++look) {
    time.advance(dispatch::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(client->state(), State::connected) << "the hive that came back was never found";
  const auto seen = emitted();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), State::requireUpdate), 0);
  auto started = outcome(client->ikev2Start({}));
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(started->isSuccess());
}

TEST_F(VessoraHiveClientTest, RequestWhileNotConnectedFailsAndLeavesUndefined) {
  auto client = makeClient();  // no hive: requireUpdate
  settle(client);
  EXPECT_EQ(client->state(), State::requireUpdate);
  auto result = outcome(client->flushDNS());
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->isFailure());
  EXPECT_EQ(clientErrorKind(result->error()), XPCCommonClientError::Kind::notConnected);
  EXPECT_EQ(client->state(), State::undefined);
}

TEST_F(VessoraHiveClientTest, HelperErrorsMapByOperation) {
  auto client = connectedClient();

  hive_->setFirewallReply(false, std::nullopt);
  auto result = outcome(client->firewallEnable(true));
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->isSuccess());
  EXPECT_FALSE(result->value());

  hive_->setFirewallReply(false, intercomm::hiveError(5100));
  result = outcome(client->firewallEnable(true));
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->isFailure());
  const auto* firewall = result->error().as<FirewallError>();
  ASSERT_NE(firewall, nullptr);
  EXPECT_EQ(firewall->kind, FirewallError::Kind::enable);
  EXPECT_TRUE(firewall->underlying.is(intercomm::hiveError(5100)));

  struct Paths final : OpenVPNConfiguration {
    std::string ovpnPath() const override { return "/app/openvpn"; }
    std::string configPath() const override { return "/home/u/c.ovpn"; }
    std::string credentialsPath() const override { return "/home/u/c.txt"; }
  } paths;
  hive_->setOpenVPNReply(intercomm::hiveError(2000));
  auto connected = outcome(client->connect(HiveVPNType(1), paths));
  ASSERT_TRUE(connected.has_value());
  ASSERT_TRUE(connected->isFailure());
  const auto* proxy = connected->error().as<XPCCommonClientError>();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->kind, XPCCommonClientError::Kind::proxy);
  EXPECT_TRUE(proxy->underlying->is(intercomm::hiveError(2000)));

  std::vector<std::string> requests;
  while (auto request = hive_->requests.take(std::chrono::milliseconds(0))) requests.push_back(*request);
  EXPECT_EQ(requests, (std::vector<std::string>{"firewallEnable true", "firewallEnable true",
                                                "connect 1 /app/openvpn /home/u/c.ovpn /home/u/c.txt"}));
}

TEST_F(VessoraHiveClientTest, InstallReportsTheBlessingAndAnInstalledClientIgnoresItsLinkEnding) {
  struct Row {
    const char* name;
    Result<bool> blessing;
    bool installed;
  };
  const Row rows[] = {
      {"blessed", true, true},
      {"blessing refused", false, false},
      {"no authorization", Error(FutureError::none), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto blessing = std::make_shared<FakeBlessing>(row.blessing);
    auto client = makeClient(blessing);  // no hive: the link is invalidated
    settle(client);
    EXPECT_EQ(client->state(), State::requireUpdate);
    auto installed = outcome(client->install());
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->isSuccess(), row.installed);
    if (installed->isSuccess()) {
      EXPECT_EQ(installed->value().get(), client.get());
    } else {
      EXPECT_TRUE(installed->error().is(FutureError::none));
    }
    EXPECT_EQ(blessing->labels, std::vector<std::string>{"io.vessora.main.hive"});
    EXPECT_EQ(client->installed(), row.installed);
    // A helper that could not be installed is still missing, and the
    // client keeps why for the connect that waits for it.
    EXPECT_EQ(client->installFailure().has_value(), !row.installed);
    // A new link that fails as well: once installed, the state stays where
    // the install left it; not installed, the helper stays to be installed.
    client->connect();
    client->connection()->queue().sync([] {});
    EXPECT_EQ(client->state(), row.installed ? State::installing : State::requireUpdate);
    emitted();
  }
}

TEST_F(VessoraHiveClientTest, ConsoleLinesGoToTheAttachedConsole) {
  auto client = connectedClient();
  auto server = hiveListener_.acceptedBox.take();
  ASSERT_TRUE(server.has_value());
  Mailbox<std::string> replies;
  auto application =
      intercomm::consoleClientProxy(*server, [&](const Error& e) { replies.put("failed " + e.description()); });

  // Nobody listens yet: the line is dropped and not answered.
  application->consoleWithMessage("$>>>dropped", [&] { replies.put("console replied"); });
  EXPECT_EQ(replies.take(), "failed " + ipc::describe(ipc::ConnectionError::rejected));
  auto console = std::make_shared<RecordingConsole>();
  client->setConsoleClient(console);
  application->consoleWithMessage("$>>>Initialization Sequence Completed", [&] { replies.put("console replied"); });
  EXPECT_EQ(replies.take(), "console replied");
  EXPECT_EQ(console->lines.take(), "$>>>Initialization Sequence Completed");
  application->openVPNEndedWithStatus(137, [&] { replies.put("end replied"); });
  EXPECT_EQ(replies.take(), "end replied");
  EXPECT_EQ(console->lines.take(), "ended 137");

  // The texts reach the log as extra data, which only passes at level debug.
  CometLogger::shared().setLevel(CometLogLevel::debug);
  auto& events = VPNEvents::attached();
  while (events.lines.take(std::chrono::milliseconds(0))) {
  }
  application->errorWithMessage("bad", 5, [&] { replies.put("error replied"); });
  EXPECT_EQ(replies.take(), "error replied");
  EXPECT_EQ(events.lines.take(), "Error Value = 5 bad");
  application->logWithMessage("started", [&] { replies.put("log replied"); });
  EXPECT_EQ(events.lines.take(), "openvpn - started");
  EXPECT_EQ(replies.take(), "failed " + ipc::describe(ipc::ConnectionError::rejected));
  CometLogger::shared().setLevel(CometLogLevel::info);
  EXPECT_EQ(console->lines.size(), 0u);
}

}  // namespace
}  // namespace vessora
