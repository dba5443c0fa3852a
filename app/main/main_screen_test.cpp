#include <gtest/gtest.h>

#include <thread>

#include "app/main/test/main_test_support.h"
#include "platform/appkit/test_support.h"
#include "app/main/plan_records.h"
#include "app/window/tray_icon_controller.h"
#include "platform/base/diagnostics.h"
#include "platform/quartz/image.h"
#include "platform/system/bundle.h"
#include "foundation/logging/shared_log_recorder.h"
#include "platform/system/user_defaults.h"
#include "preferences/protocol_preferences.h"
#include "ui/controls/buttons/radio_button.h"
#include "servers/screens/server_panel_view.h"
#include "vpn/screens/kil_switch_panel_view.h"
#include "vpn/traffic/traffic_usage.h"

namespace vessora {
namespace {

using appkit::test::AppKitTest;
using State = VPNConnectionState;
using Group = Server::Group;
using C = MainControllerComponent;
using testing::customer;
using testing::location;
using testing::record;

std::string localizedText(const char* key) { return system::Bundle::main()->localizedString(key); }

class MainScreenTest : public AppKitTest {
 protected:
  MainScreenTest() { testing::SharedLogRecorder::attached().clear(); }

  // Signed in on a premium plan with Oslo nearest and Berlin further off,
  // shown disconnected at the catalogue's location.
  void openPremium(std::optional<GeoLocation> where = location("203.0.113.5")) {
    rig.open();
    rig.load(customer(Customer::Plan::premium("premium")), {oslo, berlin}, where);
  }
  void connectNow() {
    rig.interactor->where = location("198.51.100.7", "Oslo", "Norway");
    connectionPanel()->connectionLoader()->performClick();
    rig.run();
    rig.report(State::connecting());
    rig.report(State::connected());
  }
  std::shared_ptr<ConnectionPanelView> connectionPanel() { return rig.panel<ConnectionPanelView>(); }
  // The status item as the root builds it: over the session and the one
  // engine's rule of what a press does.
  auto buildTray(const std::shared_ptr<Session>& session) {
    return TrayIconModuleBuilder::build(
        rig.settings, rig.navigator,
        {[session] { return session; }, [this] { return rig.vpnAssistant && rig.vpnAssistant->pressConnects(); },
         [this] { return rig.vpnAssistant && rig.vpnAssistant->pressEnds(); }});
  }
  std::vector<std::string> userEvents() const {
    std::vector<std::string> events;
    for (const auto& line : testing::SharedLogRecorder::attached().lines()) {
      if (line.starts_with("event User")) events.push_back(line);
    }
    return events;
  }

  testing::MainScreenRig rig;
  ServerRecord oslo = record(Group::premium, "Oslo", "Norway", 59.9, 10.7);
  ServerRecord berlin = record(Group::premium, "Berlin", "Germany", 52.5, 13.4);
};

// What the connection panel shows at each step of a connect and a
// disconnect, from the press to the public address.
TEST_F(MainScreenTest, ConnectionFlowTimeline) {
  openPremium();
  ASSERT_TRUE(rig.service());
  struct Step {
    std::string what;
    std::function<void()> act;
    std::string status;
    std::string ip;
    bool buttonEnabled;
    std::size_t connects;
    int disconnects;
  };
  auto panel = connectionPanel();
  ASSERT_TRUE(panel);
  const std::vector<Step> steps = {
      {"shown", [] {}, localizedText("connection.status.disconnected"), "IP 203.0.113.5", true, 0, 0},
      {"press connect",
       [&] {
         rig.interactor->where = location("198.51.100.7");
         panel->connectionLoader()->performClick();
       },
       localizedText("connection.status.connecting"), "", false, 1, 0},
      {"helper starts", [&] { rig.report(State::prepare()); }, localizedText("connection.status.connecting"), "", false, 1,
       0},
      {"tunnel", [&] { rig.report(State::connecting()); }, localizedText("connection.status.connecting"), "", false, 1, 0},
      // Up, its address still measured: a press would end it already.
      {"tunnel up, location from before", [&] {
         rig.interactor->where.reset();
         rig.report(State::connected());
       },
       localizedText("connection.status.connecting"), "", true, 1, 0},
      {"location answered", [&] {
         rig.interactor->where = location("198.51.100.7");
         rig.advance(1.0);
       },
       localizedText("connection.status.connected"), "IP 198.51.100.7", true, 1, 0},
      {"press disconnect", [&] { panel->connectionLoader()->performClick(); },
       localizedText("connection.status.connected"), "IP 198.51.100.7", true, 1, 1},
      {"tunnel down, the address outside it answered", [&] {
         rig.interactor->where = location("203.0.113.5");
         rig.report(State::disconnected());
         rig.advance(0.1);
       },
       localizedText("connection.status.disconnected"),
       "IP 203.0.113.5", true, 1, 1},
  };
  for (const auto& step : steps) {
    step.act();
    rig.run();
    SCOPED_TRACE(step.what);
    EXPECT_EQ(panel->connectionStatus()->stringValue(), step.status);
    EXPECT_EQ(panel->connectionIpAddress()->stringValue(), step.ip);
    EXPECT_EQ(panel->connectionLoader()->isEnabled(), step.buttonEnabled);
    EXPECT_EQ(rig.service()->connects.size(), step.connects);
    EXPECT_EQ(rig.service()->disconnects, step.disconnects);
  }
  EXPECT_EQ(rig.service()->connects.front().ikev2()->spot.serverIp, oslo.server->ip);
  const auto routes = rig.routeTexts();
  EXPECT_EQ(std::count(routes.begin(), routes.end(), "show"), 1) << "the connected render brings the window up";
  EXPECT_EQ(userEvents(), (std::vector<std::string>{"event User Connect = true", "event User Connect = false"}));
}

TEST_F(MainScreenTest, ConnectedPanelShowsTheLockInGreen) {
  openPremium();
  connectNow();
  rig.advance(1.0);
  auto panel = connectionPanel();
  EXPECT_EQ(panel->connectionStatus()->textColor(), ConnectionPanelView::connectedColor);
  ASSERT_TRUE(panel->connectionSecureStatus()->image());
  EXPECT_EQ(panel->connectionSecureStatus()->image()->file().filename(), "connection.lock.png");
  EXPECT_EQ(panel->connectionLocation()->stringValue(), "");
}

// What the service publishes is on the panel before the main queue runs
// anything else: the engine, the main presenter and the panel pass it on in
// the turn it came in.
TEST_F(MainScreenTest, AServiceStateReachesThePanelInTheTurnItWasPublished) {
  openPremium();
  connectNow();
  rig.advance(1.0);
  auto panel = connectionPanel();
  ASSERT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.connected"));
  rig.service()->report(State::disconnecting(false));
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.disconnecting"));
  EXPECT_FALSE(panel->connectionLoader()->isEnabled());
}

TEST_F(MainScreenTest, AServerPickedWhileConnectedIsConnectedAfterTheTunnelIsDown) {
  openPremium();
  connectNow();
  rig.advance(1.0);
  const auto first = rig.service();
  rig.presenter().didSelectServer(berlin);
  EXPECT_EQ(first->disconnects, 1);
  EXPECT_EQ(rig.interactor->lastUsed, std::vector<std::string>{"Berlin"});
  rig.report(State::disconnected());
  rig.advance(0.41);
  rig.advance(VPNAssistant::kReconnectDelay);
  EXPECT_EQ(rig.service(), first) << "not before 0.42 s and then 5.0 s";
  rig.advance(0.01);
  ASSERT_NE(rig.service(), first);
  ASSERT_EQ(rig.service()->connects.size(), 1u);
  EXPECT_EQ(rig.service()->connects.front().ikev2()->spot.serverIp, berlin.server->ip);
  EXPECT_TRUE(rig.service()->connects.front().ikev2()->spot.city == "Berlin");
}

// The status item's menu offers what the screen's connect and disconnect
// would do: neither while the screen moves the person to another server,
// though the old tunnel's service reads disconnected by then.
TEST_F(MainScreenTest, TheStatusMenuOffersWhatTheScreenWouldDo) {
  const auto session = rig.vpnSession->session();
  session->set(SessionRecord{"jo", std::nullopt, 1, 100, 200, "token", "refresh"});
  auto tray = buildTray(session);
  const auto offered = [&] {
    return std::pair{tray->output()->item(0)->enableDecision(), tray->output()->item(1)->enableDecision()};
  };
  EXPECT_EQ(offered(), std::pair(false, false)) << "no main screen yet";
  openPremium();
  EXPECT_EQ(offered(), std::pair(true, false));
  connectNow();
  rig.advance(1.0);
  EXPECT_EQ(offered(), std::pair(false, true));

  const auto first = rig.service();
  rig.presenter().didSelectServer(berlin);
  rig.report(State::disconnected());
  ASSERT_TRUE(first->state().is(State::Case::disconnected));
  for (double waited = 0; waited < 5.4; waited += 0.9) {
    SCOPED_TRACE(waited);
    EXPECT_EQ(offered(), std::pair(false, false));
    rig.advance(0.9);
  }
  rig.advance(0.1);
  ASSERT_NE(rig.service(), first);
  rig.report(State::connecting());
  rig.report(State::connected());
  EXPECT_EQ(offered(), std::pair(false, true));
}

// The status item's menu, the connection panel and the protocol pane read
// one connection: at each step of a connect, a move to another server and
// a disconnect they agree, also while the old tunnel's service already
// reads disconnected and the move is not over.
TEST_F(MainScreenTest, TheMenuThePanelAndPreferencesReadOneConnection) {
  const auto session = rig.vpnSession->session();
  session->set(SessionRecord{"jo", std::nullopt, 1, 100, 200, "token", "refresh"});
  auto tray = buildTray(session);
  openPremium();
  PreferencesServices panes;
  panes.settings = &rig.settings;
  panes.session = session;
  panes.vpnAssistant = rig.vpnAssistant;
  auto protocols = ProtocolPreferencesModuleBuilder::build(panes);
  protocols->view();

  using Case = State::Case;
  struct Step {
    const char* what;
    std::function<void()> act;
    Case shown;
    Case tunnel;  // the state a move wraps
    bool connectOffered, disconnectOffered, protocolsOpen;
  };
  const auto press = [this] {
    connectionPanel()->connectionLoader()->performClick();
    rig.run();
  };
  const Step steps[] = {
      {"shown", [] {}, Case::disconnected, Case::disconnected, true, false, true},
      {"connecting", [&] { press(), rig.report(State::connecting()); }, Case::connecting, Case::connecting, false,
       false, false},
      {"connected", [&] { rig.report(State::connected()); }, Case::connected, Case::connected, false, true, false},
      {"moving, old tunnel down",
       [&] { rig.presenter().didSelectServer(berlin), rig.report(State::disconnected()); }, Case::reconnect,
       Case::disconnected, false, false, false},
      {"moving, next server taken", [&] { rig.advance(0.42 + VPNAssistant::kReconnectDelay + 0.01); },
       Case::reconnect, Case::disconnected, false, false, false},
      {"moving, connecting", [&] { rig.report(State::connecting()); }, Case::reconnect, Case::connecting, false,
       false, false},
      {"moved", [&] { rig.report(State::connected()); }, Case::connected, Case::connected, false, true, false},
      {"disconnected", [&] { press(), rig.report(State::disconnected()); }, Case::disconnected, Case::disconnected,
       true, false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const auto panel = rig.presenter().connectionPanelPort()->vpnConnectionState();
    EXPECT_TRUE(panel.is(step.shown)) << panel.description();
    EXPECT_TRUE(panel.unwrapped().is(step.tunnel)) << panel.description();
    EXPECT_EQ(tray->output()->item(0)->enableDecision(), step.connectOffered);
    EXPECT_EQ(tray->output()->item(1)->enableDecision(), step.disconnectOffered);
    EXPECT_EQ(protocols->rowButton(0)->isEnabled(), step.protocolsOpen);
  }
}

TEST_F(MainScreenTest, APickWhileDisconnectedOnlySelects) {
  openPremium();
  rig.presenter().didSelectServer(berlin);
  rig.advance(10);
  EXPECT_TRUE(rig.service()->connects.empty());
  EXPECT_EQ(rig.presenter().context().selectedRecord->city, "Berlin");
}

// With automatic connection the place connected follows the preference,
// within the places the plan allows.
TEST_F(MainScreenTest, AutomaticConnectionPerPreferredServer) {
  struct Case {
    std::int16_t preferred;
    std::optional<ServerRecord> lastUsed;
    std::size_t randomPick;
    std::optional<std::string> connected;  // absent: selected only
  };
  // Paris is a free place: never allowed to a premium plan.
  const auto paris = record(Group::freemium, "Paris", "France", 48.8, 2.3);
  const std::vector<Case> table = {
      {0, std::nullopt, 0, std::nullopt}, {1, berlin, 1, "Oslo"},       {2, berlin, 0, "Berlin"},
      {2, paris, 0, "Oslo"},              {2, std::nullopt, 0, "Oslo"}, {3, std::nullopt, 1, "Berlin"},
      {3, std::nullopt, 0, "Oslo"},
  };
  for (const auto& c : table) {
    testing::MainScreenRig local;
    local.setPreferred(c.preferred);
    if (c.lastUsed) {
      local.settings.settings()->setLastUsedServer(c.lastUsed->server->encode());
    }
    local.randomPick = c.randomPick;
    local.open();
    local.load(customer(Customer::Plan::premium("premium")), {oslo, berlin, paris}, location("203.0.113.5"));
    local.advance(VPNAssistant::kRequiredServerDelay + VPNAssistant::kReconnectDelay + 0.1);
    SCOPED_TRACE(::testing::PrintToString(c.preferred) + " " + (c.lastUsed ? c.lastUsed->city : "-"));
    auto service = local.service();
    ASSERT_TRUE(service);
    if (!c.connected) {
      EXPECT_TRUE(service->connects.empty());
      EXPECT_EQ(local.presenter().context().selectedRecord->city, "Oslo");
      continue;
    }
    ASSERT_EQ(service->connects.size(), 1u);
    EXPECT_EQ(service->connects.front().ikev2()->spot.city, *c.connected);
  }
}

// A failed connect, whether the service then stops or stays failed, and
// with the network too broken to tell the location: the panel reads not
// connected at the address from before, and a second press connects again.
TEST_F(MainScreenTest, AFailedConnectEndsNotConnectedAndTakesTheNextPress) {
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "service stops" : "service stays failed");
    testing::SharedLogRecorder::attached().clear();
    testing::MainScreenRig local;
    local.open();
    local.load(customer(Customer::Plan::premium("premium")), {oslo, berlin}, location("203.0.113.5"));
    auto panel = local.panel<ConnectionPanelView>();
    ASSERT_TRUE(panel);
    local.service()->stopsOnDisconnect = stops;
    local.interactor->where.reset();
    panel->connectionLoader()->performClick();
    local.run();
    local.report(State::connecting());
    local.report(State::error(VPNError::message("TLS handshake failed")));
    local.advance(30);
    EXPECT_EQ(local.service()->disconnects, 1) << "a failed service is stopped";
    EXPECT_EQ(local.presenter().vpnConnectionState().kind(), stops ? State::Case::disconnected : State::Case::error);
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.disconnected"));
    EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "IP 203.0.113.5");
    EXPECT_TRUE(panel->connectionLoader()->isEnabled());
    EXPECT_FALSE(panel->connectionLoader()->connecting) << "the button's connecting look is over";
    EXPECT_EQ(panel->connectionLoader()->keyholeColor(), VessoraLoader::redColor);
    panel->connectionLoader()->performClick();
    local.run();
    EXPECT_EQ(local.service()->connects.size(), 2u);
    EXPECT_EQ(userEvents(), (std::vector<std::string>{"event User Connect = true", "event User Connect = true"}));
  }
}

// A connect whose server never answers ends after OpenVPN's own wait, and
// the window says why in a sentence, not only "Not connected"; other
// failures do not claim it (a refused certificate's handshake fails too, but
// its server answered), and the next attempt clears it.
TEST_F(MainScreenTest, AConnectTheServerNeverAnsweredSaysSoInTheBanner) {
  openPremium();
  auto banner = rig.panel<NotificationPanelView>();
  ASSERT_TRUE(banner);
  const auto says = [&] {
    return !banner->isHidden() && banner->notificationTextView()->stringValue() == localizedText("connection.error.noAnswer");
  };
  const std::vector<std::pair<VPNError, bool>> failures = {
      {VPNError::message("$>>>2026-12-18 07:00:00 TLS Error: TLS key negotiation failed to occur within 60 seconds "
                         "(check your network connectivity)\n$>>>2026-12-18 07:00:00 TLS Error: TLS handshake failed\n"),
       true},
      {VPNError::message("$>>>2026-12-18 07:00:00 VERIFY ERROR: depth=0, error=self-signed certificate\n"
                         "$>>>2026-12-18 07:00:00 OpenSSL: error:0A000086:SSL routines::certificate verify failed\n"
                         "$>>>2026-12-18 07:00:00 TLS Error: TLS handshake failed\n"),
       false},
      {VPNError::of(VPNError::Kind::authFailed), false},
      {VPNError::message("$>>>Exiting due to fatal error\n"), false},
  };
  for (const auto& [failure, noAnswer] : failures) {
    SCOPED_TRACE(failure.caseName() + " " + failure.text);
    rig.presenter().connect();
    rig.report(State::prepare());
    EXPECT_FALSE(says()) << "a new attempt clears the last one's reason";
    rig.report(State::connecting());
    rig.advance(61);
    rig.report(State::error(failure));
    EXPECT_EQ(says(), noAnswer);
    rig.report(State::disconnected());
    EXPECT_EQ(says(), noAnswer) << "it stays while not connected";
    EXPECT_EQ(connectionPanel()->connectionStatus()->stringValue(), localizedText("connection.status.disconnected"));
  }
}

// A push notice on the banner, whether there when the banner came or
// arriving after, is changed by the next notice only: a failed connect
// neither replaces it with its sentence nor blanks it at the next attempt.
TEST_F(MainScreenTest, APushNoticeOnTheBannerStaysThroughAConnectTheServerNeverAnswered) {
  NotificationLocal notice;
  notice.subject = "subject";
  notice.title = "Maintenance tonight";
  notice.body = "body";
  notice.isVPNActive = true;
  for (const bool beforeTheBanner : {true, false}) {
    SCOPED_TRACE(beforeTheBanner ? "there when the banner came" : "arriving after");
    testing::MainScreenRig local;
    if (beforeTheBanner) local.scheduler.emit({notice});
    local.open();
    local.load(customer(Customer::Plan::premium("premium")), {oslo, berlin}, location("203.0.113.5"));
    if (!beforeTheBanner) local.scheduler.emit({notice});
    local.run();
    auto banner = local.panel<NotificationPanelView>();
    ASSERT_TRUE(banner);
    const auto says = [&] { return banner->isHidden() ? std::string() : banner->notificationTextView()->stringValue(); };
    ASSERT_EQ(says(), "Maintenance tonight");
    for (int attempt = 0; attempt < 2; ++attempt) {
      local.presenter().connect();
      local.report(State::prepare());
      EXPECT_EQ(says(), "Maintenance tonight") << "an attempt blanked the notice";
      local.report(State::connecting());
      local.report(State::error(VPNError::message("$>>>TLS Error: TLS key negotiation failed to occur within 60 "
                                                  "seconds (check your network connectivity)\n")));
      local.report(State::disconnected());
      EXPECT_EQ(says(), "Maintenance tonight") << "the no-answer sentence replaced the notice";
    }
  }
}

// A tunnel whose program restarts its connection by itself reads as
// coming back, and once up again shows no address until one is measured
// through it: the one from outside would read as secured.
TEST_F(MainScreenTest, ATunnelComingBackByItselfReadsReconnectingThenConnectedOnlyAtAnAddressSeenThroughIt) {
  openPremium();
  connectNow();
  rig.advance(1.0);
  auto panel = connectionPanel();
  ASSERT_EQ(panel->connectionIpAddress()->stringValue(), "IP 198.51.100.7");
  rig.interactor->where.reset();
  rig.report(State::reconnect(State::connecting()));
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.reconnecting"));
  rig.report(State::connected());
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.connecting"));
  EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "");
  rig.interactor->where = location("198.51.100.7", "Oslo", "Norway");
  rig.advance(1.5);
  EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.connected"));
  EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "IP 198.51.100.7");

  // A server that never comes back leaves the person a way out: the press
  // that would end a connected tunnel ends this one.
  rig.report(State::reconnect(State::connecting()));
  ASSERT_TRUE(panel->connectionLoader()->isEnabled());
  panel->connectionLoader()->performClick();
  EXPECT_EQ(rig.service()->disconnects, 1);
}

// The hive lost just as the first tunnel of a start came up: the tunnel's
// daemon runs on until the next hive stops it, so the location request made
// once the tunnel reads down goes through it, whichever of that answer and
// the late one from the tunnel's own request comes first. The tunnel's exit
// is never shown as the person's address, and the next connect, whose
// tunnel shows the same exit, reads connected and takes the press that
// ends it.
TEST_F(MainScreenTest, ATunnelLostWithItsHiveNeverLendsItsExitAsThePersonsAddressAndTheNextConnectConnects) {
  const auto own = location("192.0.2.45");
  const auto exit = location("203.0.113.1", "Berlin", "Germany");
  for (const bool lateAnswerFirst : {true, false}) {
    SCOPED_TRACE(lateAnswerFirst ? "the tunnel's own answer first" : "the answer after it went first");
    testing::MainScreenRig rig;
    rig.open();
    rig.load(customer(Customer::Plan::premium("premium")), {oslo, berlin}, own);
    rig.interactor->where = own;
    rig.advance(20);
    const auto panel = rig.panel<ConnectionPanelView>();
    ASSERT_TRUE(panel);
    const auto shows = [&](const char* status, const std::string& ip) {
      return panel->connectionStatus()->stringValue() == localizedText(status) &&
             panel->connectionIpAddress()->stringValue() == ip;
    };
    rig.interactor->hold = true;
    panel->connectionLoader()->performClick();
    rig.report(State::connecting());
    rig.report(State::connected());
    rig.advance(0);
    ASSERT_EQ(rig.interactor->held.size(), 1u) << "asked through the tunnel";
    rig.report(State::disconnecting(false));
    rig.report(State::disconnected());
    rig.advance(0);
    ASSERT_EQ(rig.interactor->held.size(), 2u) << "asked again once it read down";
    const auto lateAnswer = std::move(rig.interactor->held.front());
    rig.interactor->held.erase(rig.interactor->held.begin());
    if (lateAnswerFirst) lateAnswer(exit);
    rig.interactor->answerHeld(exit);
    if (!lateAnswerFirst) lateAnswer(exit);
    rig.run();
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.disconnected"));
    EXPECT_NE(panel->connectionIpAddress()->stringValue(), "IP " + exit.ip) << "the exit beside not connected";
    // The next hive stops the tunnel left behind; an answer after it is the
    // person's own.
    rig.advance(1.0);
    ASSERT_EQ(rig.interactor->held.size(), 1u) << "the exit's answer is asked again";
    rig.interactor->answerHeld(own);
    rig.run();
    EXPECT_TRUE(shows("connection.status.disconnected", "IP " + own.ip));

    panel->connectionLoader()->performClick();
    rig.report(State::connecting());
    rig.report(State::connected());
    rig.advance(0);
    ASSERT_EQ(rig.interactor->held.size(), 1u);
    rig.interactor->answerHeld(exit);
    rig.run();
    EXPECT_TRUE(shows("connection.status.connected", "IP " + exit.ip));
    panel->connectionLoader()->performClick();
    EXPECT_EQ(rig.service()->disconnects, 1);
  }
}

// Right after a connect the address may still be the one from before the
// tunnel; one that never changes is the tunnel's exit (the address held
// before it was seen through a tunnel too): the tunnel reads connected
// there once the location assistant stops asking, and a press ends it all
// along.
TEST_F(MainScreenTest, ATunnelWhoseAddressNeverChangesReadsConnectedAndAPressEndsItMeanwhile) {
  const auto exit = location("203.0.113.1", "Berlin", "Germany");
  const struct {
    const char* name;
    bool pressWhileMeasured;
  } cases[] = {{"waited for", false}, {"pressed while measured", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MainScreenRig rig;
    rig.open();
    rig.load(customer(Customer::Plan::premium("premium")), {oslo, berlin}, exit);
    // What the assistant holds as the person's own is a tunnel's exit.
    rig.interactor->where = exit;
    rig.advance(20);
    const auto panel = rig.panel<ConnectionPanelView>();
    ASSERT_TRUE(panel);
    panel->connectionLoader()->performClick();
    rig.report(State::connecting());
    rig.report(State::connected());
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.connecting"));
    EXPECT_TRUE(panel->connectionLoader()->isEnabled());
    if (c.pressWhileMeasured) {
      panel->connectionLoader()->performClick();
      EXPECT_EQ(rig.service()->disconnects, 1);
      continue;
    }
    rig.advance(20);
    EXPECT_EQ(panel->connectionStatus()->stringValue(), localizedText("connection.status.connected"));
    EXPECT_EQ(panel->connectionIpAddress()->stringValue(), "IP " + exit.ip);
    panel->connectionLoader()->performClick();
    EXPECT_EQ(rig.service()->disconnects, 1);
  }
}

TEST_F(MainScreenTest, ConnectOnlyWhenDisconnectedAndDisconnectOnlyWhenConnected) {
  openPremium();
  for (const auto& state : {State::initialize(), State::connecting()}) {
    rig.report(state);
    rig.presenter().connect();
    rig.presenter().disconnect();
  }
  EXPECT_TRUE(rig.service()->connects.empty());
  EXPECT_EQ(rig.service()->disconnects, 0);
  EXPECT_TRUE(userEvents().empty());
}

// A pipeline finished on another thread changes nothing the panels read
// until the main queue takes it.
TEST_F(MainScreenTest, ThePipelinesOutcomeIsAppliedOnTheMainQueue) {
  rig.open();
  rig.customers->publish(customer(Customer::Plan::premium("premium")));
  rig.run();
  std::thread worker([&] { rig.pipelines.back()->complete(MainOperationsResult{std::vector{oslo}, {}}); });
  worker.join();
  EXPECT_TRUE(rig.presenter().serverRecords().empty());
  EXPECT_TRUE(rig.presenter().isLoading());
  rig.run();
  EXPECT_EQ(rig.presenter().serverRecords().size(), 1u);
  EXPECT_FALSE(rig.presenter().isLoading());
}

TEST_F(MainScreenTest, AFailedLoadSaysSoInTheBannerAndTheNextCustomerLoadsAgain) {
  rig.open();
  rig.customers->publish(customer(Customer::Plan::premium("premium")));
  rig.run();
  rig.pipelines.back()->stateChange(ServerFetcherConveyor::State::fetch, false);
  rig.pipelines.back()->complete(Error(std::string("offline")));
  rig.run();
  auto banner = rig.panel<NotificationPanelView>();
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->notificationTextView()->stringValue(), localizedText("main.catalogue.error"));
  EXPECT_EQ(rig.controller()->view()->subviews().size(), 2u)
      << "the kill switch stands under the banner, not an empty screen";
  EXPECT_TRUE(rig.panel<KilSwitchPanelView>());
  EXPECT_FALSE(connectionPanel()) << "without the catalogue's location it would wait for ever";
  EXPECT_FALSE(rig.panel<ServerPanelView>());
  EXPECT_TRUE(std::none_of(rig.routes.begin(), rig.routes.end(), [](const Route& r) { return r.is(Route::Case::killSwitch); }));

  rig.customers->publish(customer(Customer::Plan::premium("premium")));
  rig.run();
  ASSERT_EQ(rig.pipelines.size(), 2u);
  rig.finish({oslo}, location("203.0.113.5"));
  EXPECT_TRUE(connectionPanel());
  EXPECT_TRUE(rig.panel<NotificationPanelView>()->isHidden()) << "the error goes with the failure";
}

// A start on a dead network: each failure is logged and the load tried
// again, a few seconds later and then twice as late each time up to five
// minutes; a network that comes back tries at once and starts the waits
// over; a load that succeeds tries no more.
TEST_F(MainScreenTest, AFailedLoadIsTriedAgainWithGrowingWaitsAndWhenTheNetworkReturns) {
  rig.open();
  rig.customers->publish(customer(Customer::Plan::premium("premium")));
  rig.run();
  struct Unreachable {
    std::string description() const { return "the catalogue host is unreachable"; }
  };
  const auto fail = [&] {
    rig.pipelines.back()->complete(Error(Unreachable{}));
    rig.run();
  };
  const auto catalogueEvents = [] {
    std::vector<std::string> events;
    for (const auto& line : testing::SharedLogRecorder::attached().lines()) {
      if (line.starts_with("event Catalogue")) events.push_back(line);
    }
    return events;
  };
  for (const double wait : {5.0, 10.0, 20.0, 40.0, 80.0, 160.0, 300.0, 300.0}) {
    SCOPED_TRACE(wait);
    const auto runs = rig.pipelines.size();
    fail();
    rig.advance(wait - 0.1);
    EXPECT_EQ(rig.pipelines.size(), runs);
    rig.advance(0.1);
    ASSERT_EQ(rig.pipelines.size(), runs + 1);
  }
  EXPECT_EQ(catalogueEvents().size(), 8u);
  EXPECT_NE(catalogueEvents().front().find("unreachable"), std::string::npos) << catalogueEvents().front();

  fail();
  rig.presenter().networkChanged();
  rig.run();
  ASSERT_EQ(rig.pipelines.size(), 10u) << "the network came back: tried at once";
  fail();
  rig.advance(5.0);
  ASSERT_EQ(rig.pipelines.size(), 11u) << "the waits start over";
  rig.finish({oslo}, location("203.0.113.5"));
  rig.presenter().networkChanged();
  rig.advance(600);
  EXPECT_EQ(rig.pipelines.size(), 11u);
  EXPECT_TRUE(connectionPanel());
}

// Five panels on a free plan, the last one resting on the bottom edge; and
// when the traffic panel cannot be made, four that leave the space free.
TEST_F(MainScreenTest, AFreePlansStackOfPanelsLaysOutWithoutAContradiction) {
  for (const bool traffic : {true, false}) {
    SCOPED_TRACE(traffic ? "with the traffic panel" : "without it");
    testing::MainScreenRig local(false);
    if (traffic) {
      local.trafficSources = [&local]() -> std::optional<TrafficPanelPresenter::Sources> {
        return TrafficPanelPresenter::Sources{
            local.customers, nullptr, nullptr, nullptr,
            std::make_shared<TrafficUsage>(std::make_shared<system::UserDefaults>(local.folder.path() / "defaults.json")),
            nullptr, [](const std::string&) {}};
      };
    }
    std::vector<std::string> lines;
    diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
      lines.push_back(std::string(subsystem) + ": " + std::string(text));
    });
    local.open();
    local.load(customer(Customer::Plan::freemium()), {oslo}, location("203.0.113.5"));
    local.stack->window->updateIfNeeded();
    diagnostics::setSink({});
    EXPECT_EQ(lines, std::vector<std::string>{});
    const auto body = local.controller()->view();
    ASSERT_EQ(body->subviews().size(), traffic ? 5u : 4u);
    const auto last = body->subviews().back()->frame();
    EXPECT_EQ(last.minY() < 0.5, traffic) << "only a full stack reaches the bottom edge";
    EXPECT_GE(last.minY(), -0.5) << "and none runs past it";
  }
}

}  // namespace
}  // namespace vessora
