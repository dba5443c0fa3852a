/*
 * Drives the OpenVPN service through a fake hive client and checks three things: the states it
 * publishes, the files it leaves on disk and the calls it makes to the hive. The service hands
 * replies, console texts and link states to the main queue, and that work runs only when the
 * manual clock runs until idle. A test can therefore look at the moment between a request and its
 * effect, or hold back the hive's answer and release it later. The usual order is to connect, let
 * the acceptance arrive, note the file paths, feed console texts, then stop or lose the tunnel.
 */
#include "vpn/engine/open_vpn_service.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <thread>

#include "foundation/logging/comet.h"
#include "foundation/support/scratch_files.h"
#include "intercomm/intercomm_services.h"
#include "vpn/engine/open_vpn_console.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/fake_hive_client.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using Kind = VPNError::Kind;

// Turns each log call into one line of text, so that a test can compare the whole log, order
// included.
class RecordingVPNLogger final : public VPNComet {
 public:
  void vpnError(const std::string& label, const Error&) override { lines.push_back("error " + label); }
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>&) override {
    // The parameters come out in byte order of their names, capitals first: `city` ends up last
    // although the service lists it first.
    lines.push_back(label + " " + (parameters ? flattenedText(*parameters) : ""));
  }
  std::vector<std::string> lines;
};

// A future that has already failed, with the hive's code wrapped in a proxy error. That is the
// shape startError() unwraps to choose the error kind.
FuturePtr<Void> refusedWith(std::int64_t code) {
  return Future<Void>::withError(XPCCommonClientError::proxy(intercomm::hiveError(code)));
}

// The members depend on their order: the service's initializer uses the client, the logger, the
// install counter and the folder, so these come before it.
class OpenVPNServiceTest : public ::testing::Test {
 protected:
  OpenVPNServiceTest() {
    std::ofstream(folder / "openvpn") << "#!/bin/sh\n";
    // Only real changes arrive here, since setState() emits nothing when the new state equals the
    // old one. Each change must also lead back to the service that made it.
    service->stateEmitter().subscribe([this](const VPNServiceState& change) {
      published.push_back(change.state.description());
      EXPECT_EQ(change.service.lock(), service);
      return true;
    });
  }

  // Connects and lets the hive's acceptance arrive.
  void start() {
    // True only means that the hive was asked. The state becomes `prepare` in onStartReply(),
    // which waits on the main queue until the clock runs.
    ASSERT_TRUE(service->connect(configuration));
    clock.runUntilIdle();
  }
  // Takes the hive's way in, through the console client the service registered in make(), and then
  // lets the queued text be handled.
  void console(const std::string& text) {
    client->consoleClient()->console(text);
    clock.runUntilIdle();
  }
  // True while either file is left, so a false result proves that both are gone. It looks at the
  // remembered paths because the service forgets its own when it removes the files;
  // rememberFiles() has to come first.
  bool filesExist() const {
    return std::filesystem::exists(lastConfig) || std::filesystem::exists(lastCredentials);
  }

  // Declared first, so it is in place before the service is made and is still there when the
  // service is destroyed.
  dispatch::ManualClockScope clock;
  testing::TempFolder folder;
  testing::ScopedEnvironment caches{"XDG_CACHE_HOME", (folder / "caches").string()};
  std::shared_ptr<testing::FakeHiveClient> client = std::make_shared<testing::FakeHiveClient>();
  std::shared_ptr<RecordingVPNLogger> logger = std::make_shared<RecordingVPNLogger>();
  int installs = 0;
  std::shared_ptr<OpenVPNService> service = OpenVPNService::make(
      client, logger, [this] { ++installs; },
      OpenVPNConfigHelper(OpenVPNSettings{folder / "openvpn",
                                          "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----"}));
  VPNConfiguration configuration{VPNConfiguration::OVPN{{"jo", "pw", "Oslo", "no1.example.net", "10.0.0.9"}, 1194, "UDP"}};
  std::vector<std::string> published;
  std::string lastConfig, lastCredentials;

  // Works from the moment connect() returns true, even before the hive answers, because the files
  // are written before the hive is asked. Once the attempt has ended there are no paths to copy.
  void rememberFiles() {
    ASSERT_TRUE(service->files());
    lastConfig = service->files()->configPath();
    lastCredentials = service->files()->credentialsPath();
  }
};

TEST_F(OpenVPNServiceTest, ATypicalRunFromStartToConnectedAndBack) {
  start();
  rememberFiles();
  // One call and no more, carrying the program, the configuration file and the credentials file in
  // that order.
  EXPECT_EQ(client->calls, (std::vector<std::string>{"connect 1 " + (folder / "openvpn").string() + " " + lastConfig +
                                                     " " + lastCredentials}));
  EXPECT_EQ(service->socket(), "UDP");
  EXPECT_EQ(service->remoteAddress(), "10.0.0.9");
  // The device line is what moves `prepare` to `connecting`. The prefix does not matter, as the
  // console functions search within the text.
  console("$>>>2026-12-14 TUN/TAP device tun0 opened\n");
  EXPECT_EQ(service->interface(), "tun0");
  console("$>>>2026-12-14 Initialization Sequence Completed\n");
  EXPECT_TRUE(service->disconnect());
  EXPECT_TRUE(filesExist());  // until the hive has stopped OpenVPN
  clock.runUntilIdle();
  EXPECT_FALSE(filesExist());
  EXPECT_FALSE(service->interface());
  EXPECT_EQ(published,
            (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));
  EXPECT_EQ(client->calls.back(), "disconnect");
  // Five state changes give only two log lines, one for the connect and one for the disconnect.
  EXPECT_EQ(logger->lines,
            (std::vector<std::string>{
                "statistic.vpnConnect Port = 1194; Protocol = UDP; Server = no1.example.net; Vpn = openvpn; city = Oslo",
                "statistic.vpnDisconnect Port = 1194; Protocol = UDP; Server = no1.example.net; Vpn = openvpn; city = "
                "Oslo"}));
}

// Each row feeds its texts one by one to a service in `prepare` and names the state where it must
// end.
TEST_F(OpenVPNServiceTest, ConsoleLinesMoveTheStateByTable) {
  struct Case {
    std::vector<std::string> lines;
    std::string state;
    std::optional<std::string> message;  // the text a message error keeps
  };
  const std::string fatal = "$>>>Exiting due to fatal error\n";
  // The order of the checks decides several rows. "Error opening configuration file" also contains
  // the general "Error opening", and the narrower match wins. Completion without a device line
  // leaves `prepare`, as only `connecting` can become `connected`; with both in one text, the
  // device moves the state first and the same call then sees the completion. After `connected`,
  // AUTH_FAILED is ignored, because followRunningTunnel() does not look for errors. After an
  // error, a device line is ignored too.
  const std::vector<Case> table = {
      {{"$>>>/sbin/ifconfig utun4 10.8.0.6 10.8.0.5 netmask 255.255.255.255 up\n"}, "connecting", std::nullopt},
      {{"$>>>TUN/TAP device tun3 opened\n", fatal}, "error(message)", fatal},
      {{"$>>>AUTH: Received control message: AUTH_FAILED\n"}, "error(authFailed)", std::nullopt},
      {{"$>>>Error opening configuration file: x\n"}, "error(requireGrantsUpdate)", std::nullopt},
      {{"$>>>Error opening something else\n"}, "error(message)", "$>>>Error opening something else\n"},
      {{"$>>>Failed to set up routes\n"}, "error(unsupportedConfiguration)", std::nullopt},
      {{"$>>>TLS handshake failed\n"}, "error(message)", "$>>>TLS handshake failed\n"},
      {{"$>>>Initialization Sequence Completed\n"}, "prepare", std::nullopt},
      {{"$>>>TUN/TAP device tun0 opened\n$>>>Initialization Sequence Completed\n"}, "connected", std::nullopt},
      {{"$>>>TUN/TAP device tun0 opened\n", "$>>>Initialization Sequence Completed fatal\n"}, "error(message)",
       "$>>>Initialization Sequence Completed fatal\n"},
      {{"$>>>TUN/TAP device tun0 opened\n", "$>>>Initialization Sequence Completed\n",
        "$>>>AUTH: Received control message: AUTH_FAILED\n"},
       "connected", std::nullopt},
      {{"$>>>AUTH_FAILED without the marker\n"}, "prepare", std::nullopt},
      {{"$>>>OpenSSL: error x\n", "$>>>TUN/TAP device tun0 opened\n"}, "error(message)", "$>>>OpenSSL: error x\n"},
  };
  for (const auto& c : table) {
    // A new service for each row starts from `disconnected`, so no row inherits the state or
    // interface of the one before.
    auto fresh = OpenVPNService::make(client, nullptr, {}, OpenVPNConfigHelper(OpenVPNSettings{
                                                              folder / "openvpn", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----"}));
    ASSERT_TRUE(fresh->connect(configuration));
    clock.runUntilIdle();
    for (const auto& line : c.lines) {
      fresh->console(line);
      clock.runUntilIdle();
    }
    EXPECT_EQ(fresh->state().description(), c.state) << c.lines.front();
    // A message error keeps the complete text it was found in, down to the line break.
    if (c.message) {
      EXPECT_EQ(fresh->state().vpnError()->text, *c.message);
    }
    // The files go as soon as the console reports the error, without waiting for a disconnect.
    if (fresh->state().is(State::Case::error)) {
      EXPECT_FALSE(fresh->files()) << "files outlive a failed attempt";
    }
  }
}

// Only OpenVPN's failure to negotiate at all is a server that did not
// answer, however its lines arrive; a handshake that failed on a refused
// certificate had an answer, maybe an impostor's.
TEST_F(OpenVPNServiceTest, OnlyANegotiationThatNeverBeganEndsAsNoAnswer) {
  // This text carries an error marker of its own, so it ends the attempt by itself. If it did not,
  // the handshake line after it would become the error text and the reason would be lost.
  const std::string noNegotiation =
      "$>>>TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network connectivity)\n";
  const std::string handshakeFailed = "$>>>TLS Error: TLS handshake failed\n";
  // Only the second line holds a marker, "OpenSSL: error", but the error keeps both lines. Neither
  // mentions a failed negotiation.
  const std::string refused =
      "$>>>VERIFY ERROR: depth=0, error=self-signed certificate: CN=server\n"
      "$>>>OpenSSL: error:0A000086:SSL routines::certificate verify failed\n";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool noAnswer;
  };
  // The first error text wins: in the first row the handshake line arrives when the state is
  // already an error and is dropped. The refused sign-in is false for another reason, as its kind
  // is `authFailed` and isNoAnswer() accepts only `message`.
  const std::vector<Case> table = {
      {"no negotiation, then the handshake's end", {noNegotiation, handshakeFailed}, true},
      {"both in one text", {noNegotiation + handshakeFailed}, true},
      {"a refused certificate", {refused, handshakeFailed}, false},
      {"a refused certificate in one text", {refused + handshakeFailed}, false},
      {"the handshake's end alone", {handshakeFailed}, false},
      {"refused sign-in", {"$>>>AUTH: Received control message: AUTH_FAILED\n"}, false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    auto fresh = OpenVPNService::make(client, nullptr, {}, OpenVPNConfigHelper(OpenVPNSettings{
                                                              folder / "openvpn", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----"}));
    ASSERT_TRUE(fresh->connect(configuration));
    clock.runUntilIdle();
    // All the texts are queued before any is handled; the main queue then takes them in order,
    // each seeing the state the one before it left.
    for (const auto& line : c.lines) fresh->console(line);
    clock.runUntilIdle();
    // Has to stop the test here, because the next line dereferences the error.
    ASSERT_TRUE(fresh->state().is(State::Case::error));
    EXPECT_EQ(open_vpn_console::isNoAnswer(*fresh->state().vpnError()), c.noAnswer);
  }
}

TEST_F(OpenVPNServiceTest, ASecondConnectWhileOneRunsRemovesTheEarlierFiles) {
  start();
  rememberFiles();
  // Copies of the first paths, since the second rememberFiles() overwrites the members.
  const auto first = std::make_pair(lastConfig, lastCredentials);
  // Set after the first start, so only the second connect is refused.
  client->onConnect = [](HiveVPNType, const OpenVPNConfiguration&) { return refusedWith(2000); };
  ASSERT_TRUE(service->connect(configuration));
  rememberFiles();
  EXPECT_NE(lastConfig, first.first);
  // Checked before the clock runs: the earlier files are removed inside connect() itself, not when
  // the hive's reply comes.
  EXPECT_FALSE(std::filesystem::exists(first.first));
  EXPECT_FALSE(std::filesystem::exists(first.second));
  clock.runUntilIdle();
  EXPECT_EQ(service->state().description(), "error(alreadyConnected)");
  EXPECT_FALSE(filesExist());
}

// The domain is checked before the code: 500 from the hive's own domain is a communication error,
// while 500 from another domain is passed on as `extended`. An error that is not a proxy error is
// passed on the same way. A hive code without a case of its own, such as 2004, gives `undefined`.
TEST_F(OpenVPNServiceTest, StartRefusalsMapToErrorsAndRemoveTheFiles) {
  const std::vector<std::pair<FuturePtr<Void>, std::string>> table = {
      {refusedWith(500), "error(communication)"},
      {refusedWith(501), "error(communication)"},
      {refusedWith(2000), "error(alreadyConnected)"},
      {refusedWith(2004), "error(undefined)"},
      {Future<Void>::withError(XPCCommonClientError::proxy(ipc::RemoteError{"other.domain", 500})), "error(extended)"},
      {Future<Void>::withError(XPCCommonClientError::notConnected()), "error(extended)"},
  };
  for (const auto& [reply, state] : table) {
    client->onConnect = [reply = reply](HiveVPNType, const OpenVPNConfiguration&) { return reply; };
    ASSERT_TRUE(service->connect(configuration));
    // The refusal is already decided but not yet handled, so the files still exist and their paths
    // can be read.
    rememberFiles();
    clock.runUntilIdle();
    EXPECT_EQ(service->state().description(), state);
    EXPECT_FALSE(filesExist()) << state;
    // With no start accepted or pending, disconnect() returns false and goes straight to
    // `disconnected`, which is where the next row begins.
    EXPECT_FALSE(service->disconnect()) << "nothing runs at the hive";
  }
  EXPECT_EQ(std::count(client->calls.begin(), client->calls.end(), "disconnect"), 0);
}

// The last row matters most: a console error removes the files but does not stop the program at
// the hive, so disconnect() must still ask for that. All rows share one service, which also shows
// that it can be started again after each stop.
TEST_F(OpenVPNServiceTest, DisconnectStopsTheHivesOpenVPNInEveryStartedState) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"prepare", {}},
      {"connecting", {"$>>>TUN/TAP device tun0 opened\n"}},
      {"connected", {"$>>>TUN/TAP device tun0 opened\n", "$>>>Initialization Sequence Completed\n"}},
      {"error(authFailed)", {"$>>>AUTH: Received control message: AUTH_FAILED\n"}},
  };
  for (const auto& [reached, lines] : table) {
    client->calls.clear();
    published.clear();
    start();
    rememberFiles();
    for (const auto& line : lines) console(line);
    ASSERT_EQ(service->state().description(), reached);
    EXPECT_TRUE(service->disconnect()) << reached;
    // Compares the states themselves, because a requested disconnect and a drop have the same
    // description.
    EXPECT_EQ(service->state(), State::disconnecting(true)) << reached;
    clock.runUntilIdle();
    EXPECT_EQ(client->calls.back(), "disconnect") << reached;
    EXPECT_EQ(service->state(), State::disconnected()) << reached;
    EXPECT_EQ(published.back(), "disconnected");
    EXPECT_FALSE(filesExist()) << reached;
  }
}

TEST_F(OpenVPNServiceTest, ADisconnectWhileTheStartIsPendingStopsOnceTheHiveAccepted) {
  // Keeps the completion of the hive's reply, so the start stays pending until the test calls it.
  std::function<void(Result<Void>)> accept;
  client->onConnect = [&](HiveVPNType, const OpenVPNConfiguration&) {
    return Future<Void>::make([&](const auto& complete) { accept = complete; });
  };
  ASSERT_TRUE(service->connect(configuration));
  rememberFiles();
  // Returns true although nothing is known to run yet. The service only notes the wish, and the
  // stop is sent once the start is accepted.
  EXPECT_TRUE(service->disconnect());
  clock.runUntilIdle();
  EXPECT_EQ(service->state(), State::disconnecting(true));
  accept(Void{});
  clock.runUntilIdle();
  EXPECT_EQ(client->calls.back(), "disconnect");
  // There is no `prepare`: onStartReply() sees the noted stop and calls stopHelper() before it
  // would publish that state.
  EXPECT_EQ(published, (std::vector<std::string>{"disconnecting", "disconnected"}));
  EXPECT_FALSE(filesExist());
}

// The hive answers the start only after noting the OpenVPN it launched, a
// write that a busy disk can hold up past OpenVPN's first lines, or past
// its whole run when the server refuses the password.
TEST_F(OpenVPNServiceTest, WhatOpenVPNSaidBeforeTheHiveAnsweredTheStartCounts) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"$>>>TUN/TAP device tun0 opened\n", "$>>>Initialization Sequence Completed\n"}, "connected"},
      {{"$>>>AUTH: Received control message: AUTH_FAILED\n"}, "error(authFailed)"},
  };
  for (const auto& [lines, reached] : cases) {
    std::function<void(Result<Void>)> accept;
    client->onConnect = [&](HiveVPNType, const OpenVPNConfiguration&) {
      return Future<Void>::make([&](const auto& complete) { accept = complete; });
    };
    ASSERT_TRUE(service->connect(configuration));
    // These texts are stored, not acted on, while the start is pending. onStartReply() replays
    // them in order after setting `prepare`, the state in which a device line counts.
    for (const auto& line : lines) console(line);
    EXPECT_TRUE(published.empty() || published.back() != reached);
    accept(Void{});
    clock.runUntilIdle();
    EXPECT_EQ(service->state().description(), reached) << lines.front();
    // Brings the service back to `disconnected` for the next case; in the error case too, the hive
    // has to be asked to stop.
    service->disconnect();
    clock.runUntilIdle();
    published.clear();
  }
}

TEST_F(OpenVPNServiceTest, AFailedStopStillEndsDisconnectedWithoutFiles) {
  // The observer of the stop ignores its result, so a refusal leads to the same end as a success.
  client->onDisconnect = [] { return refusedWith(2001); };
  start();
  rememberFiles();
  EXPECT_TRUE(service->disconnect());
  clock.runUntilIdle();
  EXPECT_EQ(service->state(), State::disconnected());
  EXPECT_FALSE(filesExist());
}

TEST_F(OpenVPNServiceTest, WaitsForTheHiveToBeInstalledAndConnectsThen) {
  client->setState(XPCClientState::requireUpdate);
  // False because nothing was sent to the hive; the service remembers the configuration and
  // repeats the connect itself when the link comes up.
  EXPECT_FALSE(service->connect(configuration));
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(client->calls.empty());
  client->setState(XPCClientState::installing);
  // The connect is made from the main queue, so it appears among the calls only after the clock
  // has run.
  client->setState(XPCClientState::connected);
  clock.runUntilIdle();
  ASSERT_EQ(client->calls.size(), 1u);
  EXPECT_EQ(service->state(), State::prepare());

  // A disconnect in between withdraws the wish.
  auto other = OpenVPNService::make(client, nullptr, [] {}, OpenVPNConfigHelper(OpenVPNSettings{}));
  client->setState(XPCClientState::requireUpdate);
  other->connect(configuration);
  // Clears the waiting connect. The first service hears the link come up as well, but its own wait
  // ended when it connected, so the count stays at one.
  other->disconnect();
  client->setState(XPCClientState::connected);
  clock.runUntilIdle();
  EXPECT_EQ(client->calls.size(), 1u);
}

// A helper that cannot be installed (no pkexec, the dialog refused) ends
// the connect that waited for it, in an error that carries why.
TEST_F(OpenVPNServiceTest, AHelperThatCannotBeInstalledFailsTheWaitingConnectWithTheReason) {
  client->setState(XPCClientState::requireUpdate);
  EXPECT_FALSE(service->connect(configuration));
  client->setState(XPCClientState::installing);
  struct NoPrompt {
    std::string description() const { return "no pkexec to ask for the password"; }
  };
  // Has to be set before the clock runs, since installFailed() asks the client for the reason at
  // that point and keeps waiting when there is none.
  client->failedInstall = Error(NoPrompt{});
  client->setState(XPCClientState::requireUpdate);
  clock.runUntilIdle();
  const auto failed = service->state();
  ASSERT_TRUE(failed.is(State::Case::error));
  const auto& error = *failed.vpnError();
  EXPECT_EQ(error.kind, VPNError::Kind::extended);
  ASSERT_TRUE(error.wrapped);
  EXPECT_EQ(error.wrapped->description(), "no pkexec to ask for the password");
  // The failure ended the wait, so a link that comes up afterwards finds no connect to repeat.
  client->setState(XPCClientState::connected);
  clock.runUntilIdle();
  EXPECT_TRUE(client->calls.empty()) << "the failed connect is not made later";
}

TEST_F(OpenVPNServiceTest, ConfigurationsItCannotRunEndInAnError) {
  // Holds no OpenVPN settings, so connect() gives up before it looks at the hive.
  service->connect({VPNConfiguration::IKEv2{{}, "", std::nullopt}});
  EXPECT_EQ(service->state().description(), "error(emptyConfiguration)");
  auto unsafe = configuration;
  // A line break in the server name would begin a new directive in the configuration file.
  // Preparing the files is expected to fail, so the hive is not asked.
  std::get<VPNConfiguration::OVPN>(unsafe.value).spot.server = "x\nup /bin/sh";
  service->connect(unsafe);
  EXPECT_EQ(service->state().description(), "error(emptyConfiguration)");
  // Without a client, make() subscribes to nothing and connect() reports the error at once.
  auto withoutHive = OpenVPNService::make(nullptr, nullptr, {}, OpenVPNConfigHelper(OpenVPNSettings{}));
  EXPECT_FALSE(withoutHive->connect(configuration));
  EXPECT_EQ(withoutHive->state().description(), "error(emptyConfiguration)");
  EXPECT_TRUE(client->calls.empty());
}

TEST_F(OpenVPNServiceTest, FilesThatCannotBeWrittenEndInTheWriteErrorNotAnEmptyConfiguration) {
  // A file-size limit fails the write as a full disk does.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // The certificate alone is longer than 16 bytes, so writing the configuration must cross the
  // limit. Only the soft limit is lowered, which lets the process raise it again.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked later, so that the limit is back to normal before an assertion
  // can leave the test or print.
  const bool started = service->connect(configuration);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Restored only after the limit, because the default action of this signal ends the process.
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(started);
  const auto state = service->state();
  // connect() falls back to `emptyConfiguration` when the cause is not a VPNError, so `extended`
  // shows that the write error came through with its cause.
  EXPECT_EQ(state.description(), "error(extended)");
  const auto& wrapped = state.vpnError()->wrapped;
  ASSERT_TRUE(wrapped && wrapped->is<ScratchFileError>());
  EXPECT_EQ(wrapped->as<ScratchFileError>()->code, std::errc::file_too_large);
  EXPECT_TRUE(client->calls.empty());
}

TEST_F(OpenVPNServiceTest, AHiveThatGoesAwayMidAttemptIsReportedAsADrop) {
  std::vector<bool> requested;
  // A second subscriber, because the description of `disconnecting` does not tell a requested end
  // from a drop.
  service->stateEmitter().subscribe([&](const VPNServiceState& change) {
    if (change.state.is(State::Case::disconnecting)) requested.push_back(change.state.requested());
    return true;
  });
  for (const auto lost : {XPCClientState::interrupted, XPCClientState::invalid}) {
    // Brings the link back after the previous loss. No connect is waiting, so this alone starts
    // nothing.
    client->setState(XPCClientState::connected);
    published.clear();
    start();
    rememberFiles();
    console("$>>>TUN/TAP device tun0 opened\n");
    client->setState(lost);
    clock.runUntilIdle();
    EXPECT_EQ(published, (std::vector<std::string>{"prepare", "connecting", "disconnecting", "disconnected"}));
    EXPECT_FALSE(filesExist());
  }
  EXPECT_EQ(requested, (std::vector<bool>{false, false}));  // reported by the system, not asked for
  // A start still pending when the hive goes ends without an error.
  std::function<void(Result<Void>)> answer;
  client->onConnect = [&](HiveVPNType, const OpenVPNConfiguration&) {
    return Future<Void>::make([&](const auto& complete) { answer = complete; });
  };
  client->setState(XPCClientState::connected);
  service->connect(configuration);
  client->setState(XPCClientState::interrupted);
  clock.runUntilIdle();
  // The answer comes after the loss has already ended the attempt. onStartReply() finds no start
  // pending and returns, so this failure does not turn `disconnected` into an error.
  answer(XPCCommonClientError::notConnected());
  clock.runUntilIdle();
  EXPECT_EQ(service->state(), State::disconnected());
  EXPECT_FALSE(service->disconnect());
}

// An OpenVPN that ends without being asked to (killed, or gone without its
// last lines) takes the tunnel with it: the service says so as a drop, from
// any started state, and a new connect is taken at once. Its end told before
// the hive's answer to the start waits for what it said before.
// Once up, OpenVPN restarts by itself when its server stops answering and
// keeps trying: the tunnel reads as coming back, not as connected, until
// OpenVPN completes again; what fails on the way is OpenVPN's to retry.
TEST_F(OpenVPNServiceTest, OnceUpOpenVPNsOwnRestartsReadAsReconnectingUntilItCompletesAgain) {
  // Each text holds one of the three restart markers; the two signal lines share "process
  // restarting".
  const std::vector<std::string> restarts = {
      "$>>>2026-12-18 07:00:01 [server] Inactivity timeout (--ping-restart), restarting\n",
      "$>>>2026-12-18 07:00:01 SIGUSR1[soft,ping-restart] received, process restarting\n",
      "$>>>2026-12-18 07:00:01 Connection reset, restarting [0]\n",
      "$>>>2026-12-18 07:00:01 SIGHUP[hard,] received, process restarting\n",
  };
  start();
  console("$>>>TUN/TAP device tun0 opened\n");
  console("$>>>Initialization Sequence Completed\n");
  for (const auto& restart : restarts) {
    SCOPED_TRACE(restart);
    published.clear();
    console(restart);
    EXPECT_TRUE(service->state().is(State::Case::reconnect));
    console("$>>>2026-12-18 07:00:02 Restart pause, 5 second(s)\n");
    // A repeated restart changes nothing, as followRunningTunnel() looks for restarts only while
    // `connected`. That is why a single `reconnect` is published below.
    console(restart);
    // During a start this text would end the attempt and remove the files.
    console("$>>>TLS Error: TLS handshake failed\n");
    EXPECT_TRUE(service->state().is(State::Case::reconnect));
    EXPECT_TRUE(service->files()) << "OpenVPN reads its files again as it comes back";
    console("$>>>2026-12-18 07:00:09 Initialization Sequence Completed\n");
    EXPECT_EQ(published, (std::vector<std::string>{"reconnect(connecting)", "connected"}));
    // No new device line came, so the name from the first start is kept.
    EXPECT_EQ(service->interface(), "tun0");
  }

  // Coming back, it may be stopped: the hive is asked, and the tunnel ends.
  console(restarts.front());
  published.clear();
  EXPECT_TRUE(service->disconnect());
  clock.runUntilIdle();
  EXPECT_EQ(published, (std::vector<std::string>{"disconnecting", "disconnected"}));
  EXPECT_EQ(client->calls.back(), "disconnect");
  EXPECT_FALSE(service->files());
}

TEST_F(OpenVPNServiceTest, AnOpenVPNThatEndsByItselfIsADropInEveryStartedState) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"prepare", {}},
      {"connecting", {"$>>>TUN/TAP device tun0 opened\n"}},
      {"connected", {"$>>>TUN/TAP device tun0 opened\n", "$>>>Initialization Sequence Completed\n"}},
  };
  for (const auto& [reached, lines] : table) {
    published.clear();
    client->calls.clear();
    start();
    rememberFiles();
    for (const auto& line : lines) console(line);
    ASSERT_EQ(service->state().description(), reached);
    // The status goes into the diagnostic report only; it does not affect which states follow.
    client->consoleClient()->openVPNEnded(128 + 9);
    clock.runUntilIdle();
    auto expected = std::vector<std::string>{"prepare", "connecting", "connected"};
    // One state for the accepted start and one for each text: no texts keep `prepare` alone, two
    // texts keep all three. The drop then adds its two states.
    expected.resize(lines.size() + 1);
    expected.insert(expected.end(), {"disconnecting", "disconnected"});
    EXPECT_EQ(published, expected) << reached;
    EXPECT_FALSE(filesExist()) << reached;
    EXPECT_FALSE(service->interface()) << reached;
    // Nothing is left for a stop to end: the hive is not asked.
    EXPECT_FALSE(service->disconnect()) << reached;
    // The last call is still the connect, so no stop was sent.
    EXPECT_EQ(client->calls.back().rfind("connect ", 0), 0u) << reached;
  }

  std::function<void(Result<Void>)> accept;
  client->onConnect = [&](HiveVPNType, const OpenVPNConfiguration&) {
    return Future<Void>::make([&](const auto& complete) { accept = complete; });
  };
  published.clear();
  ASSERT_TRUE(service->connect(configuration));
  console("$>>>TUN/TAP device tun0 opened\n");
  // Comes before the hive's answer, so onEnded() only stores it. Handled at once, it would end an
  // attempt whose earlier texts had not been replayed.
  client->consoleClient()->openVPNEnded(1);
  clock.runUntilIdle();
  EXPECT_TRUE(published.empty());
  accept(Void{});
  clock.runUntilIdle();
  // The full order after the answer: the start is accepted, the stored text is replayed, and only
  // then does the stored end count as a drop.
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "connecting", "disconnecting", "disconnected"}));
}

// An end that follows a stop is the one asked for, and a failed start keeps
// its failure until the engine stops it.
TEST_F(OpenVPNServiceTest, AnEndAfterAStopOrAFailureChangesNothing) {
  start();
  console("$>>>TUN/TAP device tun0 opened\n");
  console("$>>>Initialization Sequence Completed\n");
  EXPECT_TRUE(service->disconnect());
  // stopHelper() has already marked the program as no longer ours to stop, so onEnded() returns
  // and no second pair of closing states is published.
  client->consoleClient()->openVPNEnded(0);
  clock.runUntilIdle();
  EXPECT_EQ(published,
            (std::vector<std::string>{"prepare", "connecting", "connected", "disconnecting", "disconnected"}));

  published.clear();
  start();
  console("$>>>AUTH: Received control message: AUTH_FAILED\n");
  // In the error state the end is noted without a drop, so the user still sees the refused sign-in
  // and not a plain `disconnected`.
  client->consoleClient()->openVPNEnded(1);
  clock.runUntilIdle();
  EXPECT_EQ(published, (std::vector<std::string>{"prepare", "error(authFailed)"}));
}

TEST_F(OpenVPNServiceTest, ConsoleTextsFromAnotherThreadChangeStateOnTheMainQueue) {
  start();
  bool onMain = true;
  service->stateEmitter().subscribe([&](const VPNServiceState&) {
    // One change on another thread makes this false for good. The state check at the end proves
    // that a change was seen at all.
    onMain = onMain && dispatch::isMainThread();
    return true;
  });
  // Joined before the check, so the text is certainly queued. The state is still `prepare`
  // afterwards, which shows that the calling thread did not change it.
  std::thread([&] { client->consoleClient()->console("$>>>TUN/TAP device tun0 opened\n"); }).join();
  EXPECT_EQ(service->state(), State::prepare());
  clock.runUntilIdle();
  EXPECT_EQ(service->state(), State::connecting());
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace vessora
