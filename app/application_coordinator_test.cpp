/*
 * Drives an ApplicationCoordinator through routes and through quitting, surrounded by fakes that
 * write what they are told to one shared journal. The fixture fills `parts`, a test may change
 * them, and make() then builds the coordinator and points the navigator at it. take() empties the
 * journal, so each check sees only the lines since the one before. Work posted to the queue and
 * time-outs run when a test moves `time` on.
 */
#include "app/application_coordinator.h"

#include <gtest/gtest.h>

#include "account/session.h"
#include "app/shell_test_support.h"
#include "foundation/support/keychain_storage.h"
#include "foundation/logging/shared_log_recorder.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/kill_switch/kill_switch_coordinator.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora {
namespace {

using testing::accepting;
using testing::FakeVPNService;
using testing::RecordingCoordinator;
using Lines = std::vector<std::string>;
using Case = Route::Case;

class ApplicationCoordinatorTest : public testing::KillSwitchFixture {
 protected:
  ApplicationCoordinatorTest() {
    // Each of these coordinators accepts just the route cases it is given, so the journal tells
    // which one the root chose.
    auto recording = [this](std::string name, std::vector<Case> cases) {
      return std::make_shared<RecordingCoordinator>(std::move(name), journal, accepting(std::move(cases)));
    };
    parts.containers = containers;
    parts.host = host;
    parts.navigator = navigator;
    parts.hive = recording("hive", {Case::hive});
    // The real coordinator, not a recording one: it leaves no lines in the journal and is observed
    // through its presenter.
    parts.killSwitch = killSwitch;
    parts.updater = recording("updater", {Case::update});
    auto modal = recording("modal", {Case::modal});
    // The dialog's coordinator closes a shown dialog whenever it is asked
    // about another route; the journal shows when it was asked.
    modal->onAsked = [this](const Route& route) {
      if (!route.is(Case::modal)) journal->push_back("modal asked " + route.description());
    };
    parts.modal = modal;
    parts.notification = recording("notification", {Case::notification});
    parts.tutorial = recording("tutorial", {Case::tutorial});
    parts.preferences = recording("preferences", {Case::preference});
    parts.makeScreenCoordinator = [this](const Route& route) -> std::shared_ptr<CoordinatorProtocol> {
      auto make = [&](const char* name, std::vector<Case> cases) {
        // One counter serves every kind of screen, so "servers3" is the third screen made, not the
        // third servers screen.
        return std::make_shared<RecordingCoordinator>(name + std::to_string(++made), journal,
                                                      accepting(std::move(cases)));
      };
      switch (route.kind()) {
        case Case::login: return make("login", {Case::login});
        case Case::main: return make("main", {Case::main, Case::customer, Case::connect, Case::disconnect});
        case Case::servers: return make("servers", {Case::servers});
        // It accepts modal routes but not menu ones, so a second menu route is refused by the
        // current menu and stacks another above it.
        case Case::menu: return make("menu", {Case::modal});
        // With null, runFactory leaves the current coordinator as it is and the route is dropped.
        default: return nullptr;
      }
    };
    // Reads `service` at the time of the call, so a test may replace it after the fixture is
    // built.
    parts.currentVPN = [this] { return service; };
    parts.openLink = [this](const std::string& url) { journal->push_back("open " + url); };
    parts.events = &CometLogger::shared();
    // Lines logged before this test must not count in its checks.
    testing::SharedLogRecorder::attached().clear();
  }

  std::shared_ptr<ApplicationCoordinator> make() {
    // The coordinator gets a copy of `parts`; assigning to them after this call does not reach it.
    auto coordinator = ApplicationCoordinator::make(parts);
    // Held weakly because the coordinator keeps a navigator in its own parts, and a strong capture
    // could keep it alive through itself. Tests therefore hold on to the returned pointer.
    navigator.setDestination([weak = std::weak_ptr(coordinator)](const Route& route) {
      if (auto c = weak.lock()) c->navigate(route);
    });
    return coordinator;
  }

  // The journal since the last call.
  Lines take() { return std::exchange(*journal, {}); }

  const Navigator navigator;
  // Declared before `containers` and `host`, whose initialisers copy this pointer; members are
  // initialised in the order they are declared.
  testing::Journal journal = std::make_shared<Lines>();
  std::shared_ptr<testing::FakeContainers> containers = std::make_shared<testing::FakeContainers>(journal);
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>(journal);
  std::shared_ptr<KillSwitchCoordinator> killSwitch = std::make_shared<KillSwitchCoordinator>(
      [this] { return makePresenter(); }, [this] { navigator.navigate(Route::login(Route::Login::Kind::authorize)); });
  // Null until a test sets one, which the coordinator takes as no tunnel to stop.
  std::shared_ptr<FakeVPNService> service;
  int made = 0;
  ApplicationCoordinator::Parts parts;
};

TEST_F(ApplicationCoordinatorTest, StartStartsTheUpdaterAndTheKillSwitchThenChecksTheHelperDirectly) {
  auto coordinator = make();
  coordinator->start();
  // The queue is not run in between, so the helper check was handed over inside start() and not
  // posted.
  EXPECT_EQ(take(), (Lines{"updater start", "hive hive(check)", "activate"}));
  // The kill switch writes nothing to the journal; having a presenter shows that it was started.
  EXPECT_NE(killSwitch->presenter(), nullptr);
  EXPECT_EQ(testing::SharedLogRecorder::attached().lines(),
            (Lines{"event statistic.start ", "event navigate Route = hive(check)"}));
}

// The modal stands fourth in the chain, after the hive, the kill switch and the updater. Routes
// taken before it leave no "modal asked" line, while those for the notification, the tutorial, the
// preferences and the factory do.
TEST_F(ApplicationCoordinatorTest, PriorityHandlersComeFirstInTheirOrderAndTheModalIsAskedOnTheWay) {
  auto coordinator = make();
  const struct {
    Route route;
    Lines journal;
  } cases[] = {
      {Route::hive(Route::Hive::install), {"hive hive(install)"}},
      {Route::update, {"updater update"}},
      {Route::modal(Route::ModalSettings::makeNotification(true, "N")),
       {"modal modal: modalNotification(closable: true, title: \"N\")"}},
      {Route::notification, {"modal asked notification", "notification notification"}},
      {Route::tutorial, {"modal asked tutorial", "tutorial tutorial"}},
      {Route::preference(Route::Preference::logs),
       {"modal asked preference(Optional(logs))", "preferences preference(Optional(logs))"}},
      // Nobody takes it and the factory makes nothing: dropped.
      {Route::customer, {"modal asked customer"}},
      {Route::back, {"modal asked back"}},
      {Route::hide, {"modal asked hide", "hide"}},
  };
  for (const auto& c : cases) {
    coordinator->navigate(c.route);
    EXPECT_EQ(take(), c.journal) << c.route.description();
  }
  // None of these routes made a screen, so `back` found nothing to go back to and `hide` went
  // straight to the host through runFactory.
  EXPECT_EQ(coordinator->currentCoordinator(), nullptr);
}

TEST_F(ApplicationCoordinatorTest, TheChainStacksPopsOneLevelAndGoesBack) {
  auto coordinator = make();
  const struct {
    Route route;
    Lines journal;
  } steps[] = {
      // No current coordinator: the factory makes, starts and feeds one.
      {Route::login(Route::Login::Kind::authorize),
       {"modal asked login(authorize)", "login1 start", "login1 login(authorize)"}},
      // The current one accepts.
      {Route::login(Route::Login::Kind::restore), {"modal asked login(restore)", "login1 login(restore)"}},
      // Nobody in the chain accepts: a new one is stacked above.
      {Route::main(Route::Main::some), {"modal asked main", "main2 start", "main2 main"}},
      {Route::servers, {"modal asked servers", "servers3 start", "servers3 servers"}},
      // The one below accepts: the current one is finished and it takes over.
      {Route::connect, {"modal asked connect", "servers3 finish", "main2 connect"}},
      // Only one level down is asked: login1 is below main2's previous.
      {Route::menu, {"modal asked menu", "menu4 start", "menu4 menu"}},
      {Route::menu, {"modal asked menu", "menu5 start", "menu5 menu"}},
      {Route::login(Route::Login::Kind::clear), {"modal asked login(clear)", "login6 start", "login6 login(clear)"}},
      {Route::back, {"modal asked back", "login6 finish animated"}},
      {Route::back, {"modal asked back", "menu5 finish animated"}},
  };
  // One coordinator runs through all the rows, so each row depends on the stack the earlier ones
  // left.
  for (const auto& step : steps) {
    coordinator->navigate(step.route);
    EXPECT_EQ(take(), step.journal) << step.route.description();
  }
  auto current = std::dynamic_pointer_cast<RecordingCoordinator>(coordinator->currentCoordinator());
  ASSERT_NE(current, nullptr);
  // The stack at its tallest was login1, main2, menu4, menu5, login6. Two steps back finish login6
  // and menu5 and leave menu4 on top.
  EXPECT_EQ(current->name(), "menu4");
}

TEST_F(ApplicationCoordinatorTest, SignInMakesThePopoverTransient) {
  auto coordinator = make();
  coordinator->navigate(Route::login(Route::Login::Kind::authorize));
  // runFactory unpins only while the content is in the popover, which is where the fake containers
  // start.
  EXPECT_FALSE(containers->pinned);
}

TEST_F(ApplicationCoordinatorTest, DockAndUndockMoveTheContentShowItMarkItAndGoOn) {
  auto coordinator = make();
  coordinator->navigate(Route::undock);
  // navigate() does not return after docking or undocking but carries on down the chain, hence the
  // last line. The factory makes nothing for either route, so it ends there.
  EXPECT_EQ(take(), (Lines{"content to window", "show window at 700,889", "activate", "mark undocked",
                           "modal asked undock"}));
  coordinator->navigate(Route::undock);  // undocked already
  // The content is in the window already, so moveContentToWindow() refuses and nothing is shown,
  // activated or marked.
  EXPECT_EQ(take(), (Lines{"modal asked undock"}));
  coordinator->navigate(Route::dock);
  EXPECT_EQ(take(), (Lines{"content to popover", "show popover", "activate", "mark docked", "modal asked dock"}));
}

TEST_F(ApplicationCoordinatorTest, ShowNeedsTheStatusButtonForThePopoverAndKeepsAWindowWithoutOne) {
  auto coordinator = make();
  // Without the button showPopover() fails, and show() returns before it activates the host.
  containers->hasButton = false;
  coordinator->navigate(Route::show);
  EXPECT_EQ(take(), Lines{});  // nothing shown, nothing activated
  containers->hasButton = true;
  coordinator->navigate(Route::undock);
  take();
  // With no centre to anchor to, show() falls back to 0,0 and passes true as the second argument,
  // which the journal writes as "kept".
  containers->centre.reset();
  coordinator->navigate(Route::show);
  EXPECT_EQ(take(), (Lines{"show window at 0,0 kept", "activate"}));
}

TEST_F(ApplicationCoordinatorTest, LinksOpenAndTheirEventLeavesTheQueryOut) {
  auto coordinator = make();
  // A link is served before the chain is reached, so the modal is not asked about it.
  coordinator->navigate(Route::navigate("https://vessora.net/account?token=abc"));
  EXPECT_EQ(take(), Lines{"open https://vessora.net/account?token=abc"});
  // openLink gets the whole URL, while the event uses the route's description, which stops before
  // the query.
  EXPECT_EQ(testing::SharedLogRecorder::attached().lines(),
            Lines{"event navigate Route = navigate: https://vessora.net/account"});
}

TEST_F(ApplicationCoordinatorTest, ALostSessionRecordPostsSignIn) {
  // Set before make(), because that is where the coordinator subscribes to the session.
  parts.session = Session::make(std::make_shared<KeychainStorage>());
  auto coordinator = make();
  // A record that is present changes nothing; only the empty one that follows sends the user to
  // sign-in.
  parts.session->sessionEmitter().emit(SessionRecord{});
  parts.session->sessionEmitter().emit(std::nullopt);
  EXPECT_EQ(take(), Lines{});  // posted, not handled on the emitter's stack
  time.runUntilIdle();
  EXPECT_EQ(take(), (Lines{"modal asked login(authorize)", "login1 start", "login1 login(authorize)"}));
}

// Adds a record of the quit mark and a hive whose answer can be held back, so that a test decides
// when, or whether, the filter is lifted.
class QuitTest : public ApplicationCoordinatorTest {
 protected:
  QuitTest() {
    parts.leaveQuitMark = [this] {
      marks.push_back("left");
      // True means the mark was left. The coordinator uses it only to word the message printed
      // when the filter stays on.
      return true;
    };
    parts.takeBackQuitMark = [this] { marks.push_back("taken back"); };
  }

  // The kill switch on, with a helper that holds its answer to lifting the
  // filter until the test releases it.
  void switchOnWithSilentHelper() {
    killSwitch->start();
    switchOn(*killSwitch->presenter());
    // Replaced only after the switch is on, so switching on is answered as usual and just the
    // later lift is held.
    hive->onFirewallEnable = [this](bool on) {
      return Future<bool>::make([&](const Future<bool>::Complete& complete) {
        // `on` and `complete` are copied into `answer` because it is called after this handler has
        // returned. Until then `filterOn` keeps its old value.
        answer = [this, on, complete] {
          filterOn = on;
          complete(true);
        };
      });
    };
  }

  // Empty until the held hive is asked to change the filter; calling it makes the change and
  // completes the future.
  std::function<void()> answer;
  // What became of the mark by which the next hive lifts the filter.
  Lines marks;
};

// The quit's events in the log.
Lines loggedQuits() {
  Lines quits;
  for (const auto& line : testing::SharedLogRecorder::attached().lines()) {
    // The space after "quit" keeps out other events, such as "event navigate Route = quit".
    if (line.starts_with("event quit ")) quits.push_back(line);
  }
  return quits;
}

TEST_F(QuitTest, ASilentHelperHoldsQuitOnlyUntilTheTimeOut) {
  parts.quitTimeout = 10.0;
  service = std::make_shared<FakeVPNService>();
  service->report(VPNConnectionState::connected());
  auto coordinator = make();
  switchOnWithSilentHelper();
  take();

  coordinator->navigate(Route::quit);
  // 9.9 seconds is just inside the time-out of 10; the further 0.2 below makes 10.1 and passes it.
  time.advance(dispatch::seconds(9.9));
  EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::quitting);
  // A quit route goes down the chain like others, so the modal is asked before runFactory calls
  // quit().
  EXPECT_EQ(take(), Lines{"modal asked quit"});
  // The event log has the quit's beginning and, only once it is over, its end.
  EXPECT_EQ(loggedQuits(), Lines{"event quit State = begun"});
  time.advance(dispatch::seconds(0.2));
  EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::ended);
  EXPECT_EQ(take(), Lines{"quit ended"});
  // Ended with the filter on: the log says so, and the mark stays for the
  // next hive.
  EXPECT_EQ(loggedQuits(),
            (Lines{"event quit State = begun", "event quit Filter = left in force", "event quit State = ended"}));
  EXPECT_EQ(marks, Lines{"left"});
  // The lift never completed, so the time-out itself starts the tunnel's stop and then ends the
  // quit without waiting for `disconnected`.
  EXPECT_EQ(service->disconnects, 1);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(filterOn);
}

// The hive lost as the person quits: the quit waits for the one its
// supervisor brings back and lifts the filter through it before the tunnel
// goes, instead of ending with the filter on.
TEST_F(QuitTest, AQuitRightAfterAHiveLossLiftsTheFilterThroughTheHiveThatComesBack) {
  service = std::make_shared<FakeVPNService>();
  service->report(VPNConnectionState::connected());
  auto coordinator = make();
  killSwitch->start();
  storedSetting = true;
  switchOn(*killSwitch->presenter());
  // Kept so that the hive can answer as before once it is back.
  const auto answering = hive->onFirewallEnable;
  hive->onFirewallEnable = [](bool) { return Future<bool>::withError(XPCCommonClientError::notConnected()); };
  hive->setState(XPCClientState::interrupted);
  take();

  coordinator->quit();
  time.advance(dispatch::seconds(1));
  EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::quitting);
  // The tunnel is stopped only after the lift has ended, and the lift is still waiting for the
  // hive.
  EXPECT_EQ(service->disconnects, 0);
  hive->onFirewallEnable = answering;
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_FALSE(filterOn);
  EXPECT_EQ(marks, (Lines{"left", "taken back"}));
  EXPECT_EQ(service->disconnects, 1);
  // The quit now waits only for the tunnel. This report posts finishQuit to the main queue, so the
  // queue has to run once more.
  service->report(VPNConnectionState::disconnected());
  time.runUntilIdle();
  EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::ended);
  // The lift succeeded, so there is no "Filter" line between the beginning and the end.
  EXPECT_EQ(loggedQuits(), (Lines{"event quit State = begun", "event quit State = ended"}));
}

TEST_F(QuitTest, AnAnsweringHelperLiftsTheFilterAndQuitEndsAtOnce) {
  auto coordinator = make();
  switchOnWithSilentHelper();
  take();
  coordinator->navigate(Route::quit);
  coordinator->quit();  // a second quit joins the first
  time.advance(dispatch::seconds(1));
  ASSERT_TRUE(answer);
  // Completes the lift, but its result reaches the coordinator through the main queue, so the end
  // shows only after the run below. With no service set, nothing else holds the quit.
  answer();
  time.runUntilIdle();
  EXPECT_FALSE(filterOn);
  EXPECT_EQ(take(), (Lines{"modal asked quit", "quit ended"}));
  EXPECT_EQ(marks, (Lines{"left", "taken back"}));
  time.advance(dispatch::seconds(20));  // the time-out finds it over
  EXPECT_EQ(take(), Lines{});
}

TEST_F(QuitTest, AConnectedTunnelHoldsQuitUntilItIsDownOrTheTimeOut) {
  // Without a kill switch the lift counts as done at once, which leaves the tunnel as the only
  // thing to wait for.
  parts.killSwitch = nullptr;
  parts.quitTimeout = 10.0;
  // Each pass makes its own service and coordinator, since a coordinator that has ended its quit
  // ignores further calls.
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops);
    service = std::make_shared<FakeVPNService>();
    service->report(VPNConnectionState::connected());
    auto coordinator = make();
    take();
    coordinator->quit();
    time.advance(dispatch::seconds(2));
    EXPECT_EQ(service->disconnects, 1);
    // OpenVPN's files go only once the helper has stopped the tunnel.
    EXPECT_EQ(take(), Lines{});
    if (stops) {
      // A state other than `disconnected` keeps the subscription, and the quit goes on waiting.
      service->report(VPNConnectionState::disconnecting(true));
      time.runUntilIdle();
      EXPECT_EQ(take(), Lines{});
      service->report(VPNConnectionState::disconnected());
      time.runUntilIdle();
    } else {
      // With the 2 seconds above this makes 10.1, past the time-out of 10.
      time.advance(dispatch::seconds(8.1));
    }
    EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::ended);
    EXPECT_EQ(take(), Lines{"quit ended"});
    time.advance(dispatch::seconds(20));
    // When the tunnel stopped in time, the time-out fires only during these 20 seconds and must
    // not tell the host a second time.
    EXPECT_EQ(take(), Lines{});
  }
}

// A service left failed, with no tunnel to tear down, may never report
// `disconnected`; quit does not wait for it.
TEST_F(QuitTest, AServiceWithNothingToStopDoesNotHoldQuit) {
  parts.killSwitch = nullptr;
  parts.quitTimeout = 10.0;
  service = std::make_shared<FakeVPNService>();
  // A failed state is not `disconnected`, so endQuit still asks the service to disconnect, which
  // is the one call counted below.
  service->report(VPNConnectionState::error(VPNError::of(VPNError::Kind::loadConfiguration)));
  // With nothing to tear down, disconnect() gives false and endQuit finishes at once instead of
  // waiting for a report.
  service->tearsDown = false;
  auto coordinator = make();
  take();
  coordinator->quit();
  time.runUntilIdle();
  EXPECT_EQ(service->disconnects, 1);
  EXPECT_EQ(coordinator->quitState(), ApplicationCoordinator::QuitState::ended);
  EXPECT_EQ(take(), Lines{"quit ended"});
}

TEST_F(QuitTest, WithoutKillSwitchOrTunnelQuitEndsAtOnce) {
  parts.killSwitch = nullptr;
  service = std::make_shared<FakeVPNService>();
  auto coordinator = make();
  coordinator->quit();
  // Even with nothing to wait for, the lift's result and the call to the host are posted, so the
  // end is not seen until the queue runs.
  time.runUntilIdle();
  EXPECT_EQ(take(), Lines{"quit ended"});
  EXPECT_EQ(service->disconnects, 0);  // disconnected already
}

}  // namespace
}  // namespace vessora
