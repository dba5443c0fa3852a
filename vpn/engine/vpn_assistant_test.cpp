#include "vpn/engine/vpn_assistant.h"

#include <gtest/gtest.h>

#include "account/session.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/clock.h"
#include "platform/keychain/memory_backend.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/logging/shared_log_recorder.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using testing::FakeVPNService;

const VPNServer oslo{"Oslo", "no1.example.net", "10.0.0.1", {{"openvpn", 1194, "UDP"}, {"OpenVPN", 443, "TCP"}}};
const VPNServer berlin{"Berlin", "de1.example.net", "10.0.0.2", {{"openvpn", 1194, "TCP"}}};

// The shared logger's VPN events, "<label> <parameters>" each; attached
// once, as the logger only gains sinks.
class SharedVPNEvents final : public VPNComet {
 public:
  static SharedVPNEvents& attached() {
    static std::shared_ptr<SharedVPNEvents> sink = [] {
      auto made = std::make_shared<SharedVPNEvents>();
      CometLogger::shared().append({made});
      return made;
    }();
    return *sink;
  }
  void vpnError(const std::string&, const Error&) override {}
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>&) override {
    lines.push_back(label + " " + (parameters ? flattenedText(*parameters) : std::string()));
  }
  // Written and read on the main thread only.
  std::vector<std::string> lines;
};

class VPNAssistantTest : public ::testing::Test {
 protected:
  VPNAssistantTest() {
    keychain::setBackend(backend);
    testing::SharedLogRecorder::attached().clear();
    assistant->connectionStateEmitter().subscribe([this](const State& state) {
      stored.push_back(state.description());
      return true;
    });
  }
  ~VPNAssistantTest() override { keychain::setBackend(nullptr); }

  std::shared_ptr<FakeVPNService> service() {
    return std::dynamic_pointer_cast<FakeVPNService>(vpnSession->currentVPN());
  }
  void storeCredentials() {
    keychain->set("jo", "vessora.username");
    keychain->set("pw", "vessora.password");
  }
  // A state of the current service, as the session forwards it.
  void report(State state) {
    service()->report(std::move(state));
    clock.runUntilIdle();
  }
  std::vector<std::string> credentialEvents() const {
    std::vector<std::string> events;
    for (const auto& line : testing::SharedLogRecorder::attached().lines()) {
      if (line.starts_with("event source Credentials")) events.push_back(line);
    }
    return events;
  }

  dispatch::ManualClockScope clock;
  testing::TempFolder folder;
  std::shared_ptr<keychain::InMemoryBackend> backend = std::make_shared<keychain::InMemoryBackend>();
  std::shared_ptr<KeychainStorage> keychain = std::make_shared<KeychainStorage>();
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  std::shared_ptr<VPNSession> vpnSession = VPNSession::make(Session::make(keychain));
  std::shared_ptr<testing::FakeHiveClient> hive = std::make_shared<testing::FakeHiveClient>();
  std::vector<VPNType> built;
  std::vector<std::string> routes;
  std::shared_ptr<VPNAssistant> assistant =
      VPNAssistant::make({vpnSession, keychain, &settings, hive,
                          [this](VPNType type) {
                            built.push_back(type);
                            return std::make_shared<FakeVPNService>(type);
                          },
                          "vpn.example.net", &CometLogger::shared(),
                          Navigator([this](const Route& route) { routes.push_back(route.description()); })});
  std::vector<std::string> stored;
};

TEST_F(VPNAssistantTest, BuildsTheServiceOfTheStoredTypeOncePerServer) {
  struct Case {
    std::optional<std::int16_t> stored;
    VPNType built;
  };
  // Nothing stored is Automatic, as the protocol pane shows it; a number no
  // type has is IKEv2.
  const std::vector<Case> table = {{std::nullopt, VPNType::automatic}, {0, VPNType::ikev2},
                                   {1, VPNType::openVPN},              {2, VPNType::wireGuard},
                                   {3, VPNType::automatic},            {7, VPNType::ikev2}};
  for (const auto& c : table) {
    settings.settings()->setVpnType(c.stored);
    assistant->select(oslo);
    assistant->select(berlin);
  }
  std::vector<VPNType> expected;
  for (const auto& c : table) expected.insert(expected.end(), {c.built, c.built});
  EXPECT_EQ(built, expected);
  const auto count = built.size();
  assistant->select(*assistant->current());
  EXPECT_EQ(built.size(), count);
}

TEST_F(VPNAssistantTest, CredentialsComeFromTheKeychainThenTheSessionElseTheUserSignsInAgain) {
  assistant->select(oslo);
  clock.runUntilIdle();

  assistant->connect();  // nothing stored anywhere
  clock.runUntilIdle();
  EXPECT_EQ(routes, std::vector<std::string>{Route::login(Route::Login::Kind::clear).description()});
  EXPECT_TRUE(service()->connects.empty());

  keychain->set("jo", "vessora.username");  // user name alone is not enough
  vpnSession->session()->set(SessionRecord{"session-jo", "session-pw", 1, 2, 3, "t", "r"});
  assistant->connect();
  storeCredentials();
  assistant->connect();

  ASSERT_EQ(service()->connects.size(), 2u);
  EXPECT_EQ(service()->connects[0].ikev2()->spot.username, "session-jo");
  EXPECT_EQ(service()->connects[0].ikev2()->spot.password, "session-pw");
  EXPECT_EQ(service()->connects[1].ikev2()->spot.password, "pw");
  EXPECT_EQ(service()->connects[1].ikev2()->remoteIdentifier, "vpn.example.net");
  EXPECT_EQ(service()->connects[1].ikev2()->spot.serverIp, "10.0.0.1");
  // The facade hides the source's value from every sink; one event per try.
  EXPECT_EQ(credentialEvents().size(), 3u);
  clock.runUntilIdle();
  EXPECT_EQ(routes.size(), 1u);
}

TEST_F(VPNAssistantTest, OpenVPNTakesTheFirstEntryOfTheStoredTransportAndPortOrFallsBack) {
  struct Case {
    std::optional<std::string> proto;
    std::optional<std::int16_t> port;
    VPNServer server;
    std::uint16_t wantPort;
    std::string wantSocket;
  };
  const VPNServer noOpenVPN{"Rome", "it1.example.net", "10.0.0.3", {{"ikev2", 500, "UDP"}}};
  const std::vector<Case> table = {
      {std::nullopt, 443, oslo, 443, "TCP"},          // transport defaults to TCP, names compare in any case
      {"udp", std::nullopt, oslo, 1194, "UDP"},      // port defaults to 1194
      {std::nullopt, std::nullopt, berlin, 1194, "TCP"},
      {"UDP", 443, oslo, 1194, "UDP"},               // no entry left: the fallback
      {"TCP", 1194, noOpenVPN, 1194, "UDP"},
  };
  for (const auto& c : table) {
    if (auto record = settings.settings()) {
      record->setProto(c.proto);
      record->setPort(c.port);
    }
    const auto configuration = assistant->configuration(c.server, VPNType::openVPN, "jo", "pw");
    ASSERT_TRUE(configuration.ovpn());
    EXPECT_EQ(configuration.ovpn()->port, c.wantPort) << c.server.name;
    EXPECT_EQ(configuration.ovpn()->socketType, c.wantSocket) << c.server.name;
  }
}

// TCP on the pane's preset port matches no entry of a server that offers
// TCP only on another port: the connect goes over UDP, the log says so in
// one line, and the transport the engine reports is the one used, the
// running tunnel's once it is up.
TEST_F(VPNAssistantTest, TheFallbackIsLoggedOnceAndIsTheTransportReported) {
  settings.settings()->setVpnType(1);
  settings.settings()->setProto("TCP");
  settings.settings()->setPort(1194);
  EXPECT_EQ(assistant->openVPNTransport(), std::nullopt);  // no server yet
  int changes = 0;
  assistant->currentServerEmitter().subscribe([&](const Void&) { return ++changes, true; });
  assistant->select(oslo);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(assistant->openVPNTransport(), "UDP");
  storeCredentials();
  auto& events = SharedVPNEvents::attached();
  events.lines.clear();
  assistant->connect();
  std::vector<std::string> fallbacks;
  for (const auto& line : events.lines) {
    if (line.starts_with("Fallback")) fallbacks.push_back(line);
  }
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_NE(fallbacks[0].find("Stored = TCP 1194; Used = UDP 1194"), std::string::npos) << fallbacks[0];

  // A server with TCP on 1194 takes it; the running tunnel's transport wins.
  assistant->select(berlin);
  EXPECT_EQ(assistant->openVPNTransport(), "TCP");
  service()->socketName = "UDP";
  report(State::connected());
  EXPECT_EQ(assistant->openVPNTransport(), "UDP");
  events.lines.clear();
  assistant->connect();
  EXPECT_EQ(events.lines, std::vector<std::string>{"Config "});
}

TEST_F(VPNAssistantTest, StoresOnlyChangedStatesAndWrapsThemWhileMovingServers) {
  assistant->select(oslo);
  clock.runUntilIdle();
  report(State::prepare());
  report(State::connected());
  report(State::connected());
  report(State::error(VPNError::message("a")));
  report(State::error(VPNError::message("b")));
  report(State::error(VPNError::of(VPNError::Kind::authFailed)));
  report(State::disconnecting(false));
  report(State::disconnecting(true));
  EXPECT_EQ(stored, (std::vector<std::string>{"disconnected", "prepare", "connected", "error(message)",
                                              "error(authFailed)", "disconnecting"}));
  // Wrapped while a move is under way: a server is required.
  assistant->setRequiredServer(berlin);
  assistant->setIsReconnection(true);
  report(State::disconnected());
  report(State::disconnected());
  report(State::connected());
  EXPECT_EQ(std::vector<std::string>(stored.end() - 2, stored.end()),
            (std::vector<std::string>{"reconnect(disconnected)", "connected"}));
  EXPECT_FALSE(assistant->isReconnection());
}

// Whether a person's press connects or ends, for every state the engine
// stores: a tunnel that is up ends whether or not its address is known;
// one coming back by itself ends; a move to another server runs on.
TEST_F(VPNAssistantTest, APressConnectsWithNoTunnelAndEndsOneThatIsUpOrComingBackByItself) {
  assistant->select(oslo);
  clock.runUntilIdle();
  struct Row {
    const char* name;
    State reported;
    bool moving;
    bool connects, ends;
  };
  const Row rows[] = {
      {"disconnected", State::disconnected(), false, true, false},
      {"failed", State::error(VPNError::message("refused")), false, true, false},
      {"prepare", State::prepare(), false, false, false},
      {"connecting", State::connecting(), false, false, false},
      {"connected", State::connected(), false, false, true},
      {"coming back by itself", State::reconnect(State::connecting()), false, false, true},
      {"disconnecting", State::disconnecting(true), false, false, false},
      {"moving, old tunnel down", State::disconnected(), true, false, false},
      {"moving, new tunnel connecting", State::connecting(), true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    assistant->setRequiredServer(row.moving ? std::optional(berlin) : std::nullopt);
    assistant->setIsReconnection(row.moving);
    report(row.reported);
    EXPECT_EQ(assistant->pressConnects(), row.connects);
    EXPECT_EQ(assistant->pressEnds(), row.ends);
    // Each row's state is a change from the row before.
    report(State::initialize());
  }
}

TEST_F(VPNAssistantTest, MovesToTheRequiredServerOnceTheOldTunnelIsDownOnTheTimeline) {
  storeCredentials();
  assistant->select(oslo);
  clock.runUntilIdle();
  report(State::connected());
  auto old = service();

  assistant->setRequiredServer(berlin);
  assistant->setIsReconnection(true);
  report(State::disconnecting(true));
  report(State::disconnected());
  clock.advance(dispatch::seconds(0.41));
  EXPECT_EQ(assistant->requiredServer(), berlin);
  clock.advance(dispatch::seconds(0.01));
  EXPECT_FALSE(assistant->requiredServer());
  clock.advance(dispatch::seconds(4.99));
  EXPECT_EQ(assistant->current(), oslo);
  clock.advance(dispatch::seconds(0.01));
  EXPECT_EQ(assistant->current(), berlin);
  ASSERT_NE(service(), old);
  EXPECT_EQ(service()->connects.size(), 1u);
  EXPECT_EQ(service()->connects[0].ikev2()->spot.server, "de1.example.net");
  clock.advance(dispatch::seconds(60));
  EXPECT_EQ(service()->connects.size(), 1u);
  EXPECT_EQ(stored.back(), "reconnect(disconnected)");
}

// The hive gone while a move waited: the move's connect fails at once. The
// move is over then, and the failure and the stop after it read as what
// they are, not as a reconnection nobody is making.
TEST_F(VPNAssistantTest, AMoveWhoseConnectFailsEndsTheMove) {
  storeCredentials();
  assistant->select(oslo);
  clock.runUntilIdle();
  report(State::connected());
  assistant->setRequiredServer(berlin);
  assistant->setIsReconnection(true);
  report(State::disconnecting(false));
  report(State::disconnected());
  clock.advance(dispatch::seconds(5.42));
  ASSERT_EQ(assistant->current(), berlin);
  ASSERT_EQ(service()->connects.size(), 1u);
  report(State::prepare());
  EXPECT_EQ(stored.back(), "reconnect(prepare)");  // a connect is under way
  service()->stopsOnDisconnect = true;
  report(State::error(VPNError::of(VPNError::Kind::communication)));
  EXPECT_FALSE(assistant->isReconnection());
  EXPECT_EQ(std::vector<std::string>(stored.end() - 2, stored.end()),
            (std::vector<std::string>{"error(communication)", "disconnected"}));
  clock.advance(dispatch::seconds(60));
  EXPECT_EQ(service()->connects.size(), 1u);
}

// A person who picks again while a move waits, before or after the old
// tunnel's server is let go, ends on the last pick; nothing stays required
// to move the next disconnect somewhere.
TEST_F(VPNAssistantTest, APickWhileAMoveWaitsMovesToTheLastPickAndLeavesNothingRequired) {
  const VPNServer paris{"Paris", "fr1.example.net", "10.0.0.3", {{"openvpn", 1194, "TCP"}}};
  struct Case {
    double repickAfter;
    VPNServer first, last;
    const char* host;
  };
  storeCredentials();
  assistant->select(oslo);
  clock.runUntilIdle();
  report(State::connected());
  for (const auto& [repickAfter, first, last, host] :
       {Case{0.2, berlin, paris, "fr1.example.net"}, Case{2.0, oslo, berlin, "de1.example.net"}}) {
    SCOPED_TRACE(repickAfter);
    assistant->setRequiredServer(first);
    assistant->setIsReconnection(true);
    report(State::disconnected());
    clock.advance(dispatch::seconds(repickAfter));
    assistant->setRequiredServer(last);
    assistant->setIsReconnection(true);
    clock.advance(dispatch::seconds(10));
    EXPECT_EQ(assistant->current(), last);
    ASSERT_EQ(service()->connects.size(), 1u);
    EXPECT_EQ(service()->connects[0].ikev2()->spot.server, host);
    EXPECT_FALSE(assistant->requiredServer());

    // The user's own disconnect later stays a disconnect.
    const auto moved = service();
    report(State::connected());
    report(State::disconnected());
    clock.advance(dispatch::seconds(10));
    EXPECT_EQ(service(), moved);
    EXPECT_EQ(moved->connects.size(), 1u);
    report(State::connected());
  }
}

TEST_F(VPNAssistantTest, AnAssistantDroppedWhileAMoveWaitsIsReleasedAndMovesNothing) {
  storeCredentials();
  assistant->select(oslo);
  clock.runUntilIdle();
  report(State::connected());
  assistant->setRequiredServer(berlin);
  assistant->setIsReconnection(true);
  report(State::disconnected());
  const std::weak_ptr<VPNAssistant> weak = assistant;
  assistant.reset();
  EXPECT_TRUE(weak.expired());
  clock.advance(dispatch::seconds(10));
  EXPECT_EQ(built.size(), 1u);
  EXPECT_TRUE(service()->connects.empty());
}

TEST_F(VPNAssistantTest, AHelperReconnectWhileAMoveIsPendingSchedulesNoSecondMove) {
  storeCredentials();
  assistant->select(oslo);
  clock.runUntilIdle();
  assistant->setRequiredServer(berlin);
  assistant->setIsReconnection(true);
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  clock.advance(dispatch::seconds(1));
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  clock.advance(dispatch::seconds(10));
  EXPECT_EQ(built.size(), 2u);
  EXPECT_EQ(service()->connects.size(), 1u);
}

TEST_F(VPNAssistantTest, AChangeOfTypeDisconnectsTheRunningServiceBeforeReplacingIt) {
  assistant->select(oslo);
  clock.runUntilIdle();
  auto old = service();
  settings.setVPNType(VPNType::openVPN);
  clock.runUntilIdle();
  EXPECT_EQ(old->disconnects, 1);
  EXPECT_EQ(built, (std::vector<VPNType>{VPNType::automatic, VPNType::openVPN}));
  EXPECT_EQ(assistant->current(), oslo);
}

// A failure of the current service stops it, so its helper program and
// files go and it reaches `disconnected`; a replaced service's late failure
// stops nothing the person now uses.
TEST_F(VPNAssistantTest, AFailureOfTheCurrentServiceStopsItAndReachesDisconnected) {
  assistant->select(oslo);
  clock.runUntilIdle();
  auto old = service();
  old->stopsOnDisconnect = true;
  report(State::connecting());
  report(State::error(VPNError::of(VPNError::Kind::authFailed)));
  EXPECT_EQ(old->disconnects, 1);
  EXPECT_EQ(assistant->connectionState(), State::disconnected());
  settings.setVPNType(VPNType::openVPN);
  clock.runUntilIdle();
  ASSERT_NE(service(), old);
  const int before = old->disconnects;
  old->report(State::error(VPNError::of(VPNError::Kind::authFailed)));
  clock.runUntilIdle();
  EXPECT_EQ(old->disconnects, before);
  EXPECT_EQ(service()->disconnects, 0);
}

// The stop comes after the failure has reached everyone who follows the
// session, so none of them is left on the failure with the service down, and
// a new attempt made before the stop runs is not undone by it.
TEST_F(VPNAssistantTest, AFailureIsHeardEverywhereBeforeTheServiceIsStopped) {
  assistant->select(oslo);
  clock.runUntilIdle();
  auto failing = service();
  failing->stopsOnDisconnect = true;
  std::vector<std::string> followed;
  vpnSession->vpnConnectionStateEmitter().subscribe([&](const VPNSession::ConnectionState& pair) {
    followed.push_back(pair.first.description());
    return true;
  });
  failing->report(State::connecting());
  failing->report(State::error(VPNError::of(VPNError::Kind::authFailed)));
  EXPECT_EQ(failing->disconnects, 0);
  EXPECT_EQ(stored.back(), "error(authFailed)");
  clock.runUntilIdle();
  EXPECT_EQ(failing->disconnects, 1);
  EXPECT_EQ(followed, (std::vector<std::string>{"connecting", "error(authFailed)", "disconnected"}));
  EXPECT_EQ(assistant->connectionState(), State::disconnected());

  failing->report(State::error(VPNError::of(VPNError::Kind::communication)));
  failing->report(State::prepare());
  clock.runUntilIdle();
  EXPECT_EQ(failing->disconnects, 1);
  EXPECT_EQ(assistant->connectionState(), State::prepare());
}

}  // namespace
}  // namespace vessora
