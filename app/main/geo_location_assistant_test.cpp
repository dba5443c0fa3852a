#include "app/main/geo_location_assistant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/store/database_answer.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/clock.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/fake_vpn_service.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora {
namespace {

using State = VPNConnectionState;
using GeoError = GeoLocationAssistant::GeoLocationError;

const GeoLocation home{"198.51.100.7", "59.91", "10.75", "Oslo", "NO"};
const GeoLocation tunnel{"203.0.113.9", "52.52", "13.40", "Berlin", "DE"};
const VPNServer berlinServer{"Berlin", "de1.example.net", "10.0.0.2", {{"openvpn", 1194, "TCP"}}};

struct TransferFailed {
  std::string description() const { return "transfer failed"; }
};

// Holds every request until the test answers it, and notes when it was sent.
struct FakeGeoInteractor final : GeoLocationInteractor {
  std::vector<GeoLocationCompletion> pending;
  std::vector<dispatch::TimePoint> sentAt;

  void requestGeoLocation(GeoLocationCompletion completion) override {
    sentAt.push_back(dispatch::now());
    pending.push_back(std::move(completion));
  }
  // Answers the oldest request still waiting, on the main queue as the
  // router does.
  void answer(Result<GeoLocation> result) {
    ASSERT_FALSE(pending.empty());
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    completion(std::move(result));
  }
};

std::string text(const GeoLocationAssistant::Outcome& outcome) {
  if (const auto* location = outcome.result.valueIfPresent()) return "location " + location->ip;
  for (const auto error : {GeoError::empty, GeoError::api, GeoError::progress}) {
    if (outcome.result.error().is(error)) return std::string("error ") + describe(error);
  }
  return "error of another kind";
}

const std::string progress = std::string("error ") + describe(GeoError::progress);
const std::string empty = std::string("error ") + describe(GeoError::empty);
const std::string api = std::string("error ") + describe(GeoError::api);

// The session's service, which has reported nothing yet.
std::shared_ptr<testing::FakeVPNService> currentService(const std::shared_ptr<VPNSession>& session) {
  auto service = std::make_shared<testing::FakeVPNService>();
  service->report(State::initialize());
  session->setCurrentVPN(service);
  return service;
}

class GeoLocationAssistantTest : public ::testing::Test {
 protected:
  GeoLocationAssistantTest() { follow(assistant); }

  void follow(const std::shared_ptr<GeoLocationAssistant>& watched) {
    watched->geoLocationEmitter().subscribe([this, raw = watched.get()](const GeoLocationAssistant::Outcome& outcome) {
      EXPECT_EQ(outcome.assistant.lock().get(), raw);
      published.push_back(text(outcome));
      return true;
    });
  }
  // A state the service reports, as the VPN assistant stores it (wrapped
  // while it moves the person to another server), then whatever falls due
  // at once.
  void report(const State& state) {
    vpn->setIsReconnection(state.is(State::Case::reconnect));
    service->report(state.unwrapped());
    clock.advance(dispatch::Duration{0});
  }
  void setKillSwitch(bool enabled) {
    settings.setKillSwitch(enabled);
    clock.advance(dispatch::Duration{0});
  }
  // The assistant holding `location`, with the tunnel down.
  void startAt(const GeoLocation& location) {
    report(State::disconnected());
    interactor->answer(location);
    published.clear();
    interactor->sentAt.clear();
  }
  double secondsSinceStart(std::size_t request) const {
    return std::chrono::duration<double>(interactor->sentAt.at(request) - start).count();
  }

  dispatch::ManualClockScope clock;
  dispatch::TimePoint start = dispatch::now();
  testing::TempFolder folder;
  UserSettings settings{DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder.path(), "Vessora"))};
  std::shared_ptr<VPNSession> session = VPNSession::make(nullptr);
  std::shared_ptr<testing::FakeVPNService> service = currentService(session);
  std::shared_ptr<VPNAssistant> vpn =
      VPNAssistant::make({session, nullptr, &settings, nullptr,
                          [](VPNType) { return std::make_shared<testing::FakeVPNService>(); }, std::nullopt});
  std::shared_ptr<FakeGeoInteractor> interactor = std::make_shared<FakeGeoInteractor>();
  std::shared_ptr<GeoLocationAssistant> assistant = GeoLocationAssistant::make(interactor, vpn, settings);
  std::vector<std::string> published;
};

TEST_F(GeoLocationAssistantTest, ConstructionSendsNothingAndReadsTheStoredKillSwitch) {
  clock.advance(dispatch::seconds(10));
  EXPECT_TRUE(interactor->sentAt.empty());
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(assistant->killSwitchEnabled());
  EXPECT_EQ(assistant->connectionState(), State::initialize());

  settings.settings()->setKillSwitchEnabled(true);
  EXPECT_TRUE(GeoLocationAssistant::make(interactor, vpn, settings)->killSwitchEnabled());
  UserSettings withoutRecord{nullptr};
  EXPECT_FALSE(GeoLocationAssistant::make(interactor, vpn, withoutRecord)->killSwitchEnabled());
}

TEST_F(GeoLocationAssistantTest, EachConnectionStateDropsFetchesOrKeepsTheLocation) {
  struct Case {
    const char* name;
    State before;
    State state;
    bool switching;
    bool keepsLocation;
    bool fetches;
    std::vector<std::string> published;
  };
  const std::vector<Case> table = {
      {"disconnecting after connected", State::connected(), State::disconnecting(true), false, false, false, {}},
      {"disconnecting unasked", State::connected(), State::disconnecting(false), false, false, false, {}},
      {"reconnect", State::connected(), State::reconnect(State::connecting()), false, false, false, {}},
      {"error", State::connecting(), State::error(VPNError::message("down")), false, true, false, {}},
      {"connected", State::connecting(), State::connected(), false, true, true, {}},
      {"initialize", State::connected(), State::initialize(), false, true, false, {}},
      {"prepare", State::disconnected(), State::prepare(), false, true, false, {}},
      {"connecting", State::prepare(), State::connecting(), false, true, false, {}},
      {"disconnected after connecting", State::connecting(), State::disconnected(), false, false, true, {progress}},
      {"disconnected after connected", State::connected(), State::disconnected(), false, false, true, {progress}},
      {"disconnected after disconnecting", State::disconnecting(true), State::disconnected(), false, false, true,
       {progress}},
      {"disconnected after prepare", State::prepare(), State::disconnected(), false, true, true, {}},
      {"disconnected after an error", State::error(VPNError::message("down")), State::disconnected(), false, true, true, {}},
      {"disconnected while switching", State::connected(), State::disconnected(), true, true, false, {}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // A fresh assistant of its own, holding `home` with the tunnel down,
    // then in `before`.
    auto requests = std::make_shared<FakeGeoInteractor>();
    auto geo = GeoLocationAssistant::make(requests, vpn, settings);
    std::vector<std::string> heard;
    geo->geoLocationEmitter().subscribe([&heard](const GeoLocationAssistant::Outcome& outcome) {
      heard.push_back(text(outcome));
      return true;
    });
    vpn->setRequiredServer(std::nullopt);
    report(State::disconnected());
    requests->answer(home);
    report(c.before);
    requests->pending.clear();
    const bool heldLocation = geo->geoLocation() == home;
    heard.clear();
    requests->sentAt.clear();
    if (c.switching) vpn->setRequiredServer(berlinServer);

    report(c.state);

    EXPECT_EQ(geo->geoLocation() == home, c.keepsLocation && heldLocation);
    EXPECT_EQ(requests->sentAt.size(), c.fetches ? 1u : 0u);
    EXPECT_EQ(heard, c.published);
    // Each case's last state leaves the next case's first one a change.
    report(State::reconnect(State::initialize()));
  }
}

TEST_F(GeoLocationAssistantTest, OnlyARealChangeOfStateCounts) {
  report(State::connected());
  EXPECT_EQ(interactor->sentAt.size(), 1u);
  report(State::connected());
  EXPECT_EQ(interactor->sentAt.size(), 1u);
  interactor->answer(tunnel);
  EXPECT_EQ(assistant->geoLocation(), tunnel);

  // Equal whatever the flag: the first one stays the stored state.
  report(State::disconnecting(true));
  report(State::disconnecting(false));
  EXPECT_TRUE(assistant->connectionState().requested());

  // A reconnect never equals the state before, not even another reconnect.
  report(State::reconnect(State::prepare()));
  report(State::reconnect(State::connecting()));
  EXPECT_TRUE(assistant->connectionState().unwrapped().is(State::Case::connecting));
  EXPECT_EQ(interactor->sentAt.size(), 1u);
  EXPECT_EQ(published, std::vector<std::string>{"location " + tunnel.ip});
}

// A tunnel lost with its hive runs on until the next hive stops it: right
// after the disconnect the API may still see the tunnel's address, which
// is asked again until it goes, and never taken as the person's.
TEST_F(GeoLocationAssistantTest, AfterADisconnectTheTunnelsAddressIsAskedAgainUntilItGoes) {
  startAt(home);
  report(State::connecting());
  report(State::connected());
  interactor->answer(tunnel);
  published.clear();

  report(State::disconnected());
  EXPECT_EQ(published, std::vector<std::string>{progress});
  ASSERT_EQ(interactor->pending.size(), 1u);
  interactor->answer(tunnel);
  EXPECT_EQ(published, std::vector<std::string>{progress});
  clock.advance(dispatch::seconds(1));
  ASSERT_EQ(interactor->pending.size(), 1u);
  interactor->answer(home);
  EXPECT_EQ(published, (std::vector<std::string>{progress, "location " + home.ip}));
  EXPECT_EQ(assistant->geoLocation(), home);

  // Any other answer is the truth at once, the one from before the tunnel
  // as well; one that never stops naming the tunnel is given up.
  report(State::connected());
  interactor->answer(tunnel);
  report(State::disconnected());
  interactor->answer(home);
  EXPECT_EQ(assistant->geoLocation(), home);
  report(State::connected());
  interactor->answer(tunnel);
  published.clear();
  report(State::disconnected());
  for (double delay = 1; delay <= 5; ++delay) {
    interactor->answer(tunnel);
    clock.advance(dispatch::seconds(delay));
  }
  interactor->answer(tunnel);
  EXPECT_EQ(published, (std::vector<std::string>{progress, std::string("error ") + describe(GeoError::empty)}));
  EXPECT_FALSE(assistant->geoLocation());
}

// Each request is answered half a second after it was sent, so the pauses
// are seen to run from the answer, not from the request.
TEST_F(GeoLocationAssistantTest, RetriesRunOutAtFiveSecondsAsEmptyOrApi) {
  struct Case {
    const char* name;
    std::optional<GeoLocation> answer;  // none: the request fails
    std::vector<std::string> published;
    bool keepsLocationWhileRetrying;
  };
  // The failing case first: the other leaves `home` known as a tunnel's.
  const std::vector<Case> table = {
      {"request fails", std::nullopt, {api}, false},
      // Seen through the tunnel for the whole wait: the tunnel's address.
      {"location unchanged", home, {"location " + home.ip}, true},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    startAt(home);
    start = dispatch::now();
    report(State::connected());
    std::vector<double> expected;
    double at = 0;
    for (double delay : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
      if (delay > 0) {
        clock.advance(dispatch::seconds(delay) - dispatch::Duration{1});
        EXPECT_TRUE(interactor->pending.empty());
        clock.advance(dispatch::Duration{1});
      }
      ASSERT_EQ(interactor->pending.size(), 1u);
      at += delay;
      expected.push_back(at);
      clock.advance(dispatch::seconds(0.5));
      at += 0.5;
      EXPECT_TRUE(published.empty());
      if (c.answer) {
        interactor->answer(*c.answer);
      } else {
        interactor->answer(TransferFailed{});
      }
      if (delay < 5.0) {
        EXPECT_EQ(assistant->geoLocation() == home, c.keepsLocationWhileRetrying);
      }
    }
    std::vector<double> sent;
    for (std::size_t i = 0; i < interactor->sentAt.size(); ++i) sent.push_back(secondsSinceStart(i));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(published, c.published);
    EXPECT_EQ(assistant->geoLocation(), c.answer);
    EXPECT_EQ(assistant->seenThroughATunnel(home), c.answer.has_value());
    clock.advance(dispatch::seconds(60));
    EXPECT_EQ(interactor->sentAt.size(), 6u);
    report(State::disconnecting(true));
  }
}

// The hive lost as a tunnel came up: the tunnel reads down at once, but its
// daemon runs on until the next hive stops it. The answer to the request
// sent through the tunnel comes back after that, and the one asked once it
// read down comes through it too, before or after: the tunnel's address is
// never held as the person's, and is asked again until it goes.
TEST_F(GeoLocationAssistantTest, AnAnswerSeenThroughATunnelThatWentMeanwhileIsStillTheTunnels) {
  for (const bool lateFirst : {true, false}) {
    SCOPED_TRACE(lateFirst ? "the tunnel's own answer first" : "the answer after it went first");
    auto requests = std::make_shared<FakeGeoInteractor>();
    auto geo = GeoLocationAssistant::make(requests, vpn, settings);
    std::vector<std::string> heard;
    geo->geoLocationEmitter().subscribe([&heard](const GeoLocationAssistant::Outcome& outcome) {
      heard.push_back(text(outcome));
      return true;
    });
    report(State::disconnected());
    requests->answer(home);
    report(State::connecting());
    report(State::connected());
    report(State::disconnecting(false));
    report(State::disconnected());
    ASSERT_EQ(requests->pending.size(), 2u);
    auto late = std::move(requests->pending.front());
    requests->pending.erase(requests->pending.begin());
    heard.clear();
    if (lateFirst) late(tunnel);
    requests->answer(tunnel);
    if (!lateFirst) late(tunnel);
    EXPECT_FALSE(geo->geoLocation());
    EXPECT_TRUE(geo->seenThroughATunnel(tunnel));
    EXPECT_FALSE(geo->seenThroughATunnel(home));
    EXPECT_EQ(heard.empty() ? "" : heard.back(), lateFirst ? "" : progress) << "a location dropped says so";

    clock.advance(dispatch::seconds(1));
    ASSERT_EQ(requests->pending.size(), 1u);
    requests->answer(home);
    EXPECT_EQ(geo->geoLocation(), home);
    EXPECT_EQ(heard.back(), "location " + home.ip);
    clock.advance(dispatch::seconds(60));
    EXPECT_TRUE(requests->pending.empty());
    // The next case's first state is a change.
    report(State::reconnect(State::initialize()));
  }
}

// A hive that comes back has stopped the tunnel a lost one left running,
// through which the location asked as that tunnel read down may have come:
// with no tunnel up, the location is asked again.
TEST_F(GeoLocationAssistantTest, AHiveThatComesBackHasTheLocationAskedAgainWhileNoTunnelIsUp) {
  auto hive = std::make_shared<testing::FakeHiveClient>();
  auto engine = VPNAssistant::make({session, nullptr, &settings, hive,
                                    [](VPNType) { return std::make_shared<testing::FakeVPNService>(); }, std::nullopt});
  auto requests = std::make_shared<FakeGeoInteractor>();
  auto geo = GeoLocationAssistant::make(requests, engine, settings);
  const auto hiveComesBack = [&] {
    hive->setState(XPCClientState::interrupted);
    hive->setState(XPCClientState::connected);
    clock.advance(dispatch::Duration{0});
  };
  report(State::connecting());
  report(State::disconnected());
  requests->answer(tunnel);  // through the tunnel the lost hive left
  ASSERT_EQ(geo->geoLocation(), tunnel);
  hiveComesBack();
  ASSERT_EQ(requests->pending.size(), 1u);
  requests->answer(home);
  EXPECT_EQ(geo->geoLocation(), home);

  for (const auto& up : {State::connecting(), State::connected()}) {
    SCOPED_TRACE(up.description());
    report(up);
    requests->pending.clear();
    hiveComesBack();
    EXPECT_TRUE(requests->pending.empty());
  }
}

TEST_F(GeoLocationAssistantTest, ANewLocationEndsTheRetriesAsASuccess) {
  startAt(home);
  report(State::connected());
  interactor->answer(home);
  clock.advance(dispatch::seconds(1));
  interactor->answer(TransferFailed{});
  clock.advance(dispatch::seconds(2));
  // The failure dropped the stored location, so even the old one is taken.
  interactor->answer(home);
  EXPECT_EQ(published, std::vector<std::string>{"location " + home.ip});
  clock.advance(dispatch::seconds(60));
  EXPECT_EQ(interactor->sentAt.size(), 3u);
}

TEST_F(GeoLocationAssistantTest, AChangeOfStateDropsTheWaitingFetchAndTheAnswerOnTheWay) {
  startAt(home);
  report(State::connected());
  interactor->answer(home);  // a retry waits a second
  report(State::disconnecting(true));
  clock.advance(dispatch::seconds(10));
  EXPECT_EQ(interactor->sentAt.size(), 1u);

  report(State::connected());
  ASSERT_EQ(interactor->pending.size(), 1u);
  report(State::error(VPNError::message("down")));
  interactor->answer(tunnel);
  clock.advance(dispatch::seconds(10));
  EXPECT_FALSE(assistant->geoLocation());
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(interactor->sentAt.size(), 2u);
}

TEST_F(GeoLocationAssistantTest, TheKillSwitchRefetchesOnlyWhenConnectedOrDisconnected) {
  struct Case {
    const char* name;
    State state;
    bool fetches;
  };
  const std::vector<Case> table = {
      {"connected", State::connected(), true},
      {"disconnected", State::disconnected(), true},
      {"connecting", State::connecting(), false},
      {"disconnecting", State::disconnecting(true), false},
  };
  bool enabled = false;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    startAt(home);
    report(State::prepare());
    report(c.state);
    interactor->pending.clear();
    interactor->sentAt.clear();
    const bool heldLocation = assistant->geoLocation().has_value();

    enabled = !enabled;
    setKillSwitch(enabled);
    EXPECT_EQ(assistant->killSwitchEnabled(), enabled);
    EXPECT_EQ(interactor->sentAt.size(), c.fetches ? 1u : 0u);
    EXPECT_EQ(assistant->geoLocation().has_value(), heldLocation && !c.fetches);
    // The same value again is no change.
    settings.killSwitchEmitter.emit(enabled);
    clock.advance(dispatch::Duration{0});
    EXPECT_EQ(interactor->sentAt.size(), c.fetches ? 1u : 0u);
    EXPECT_TRUE(published.empty());
    interactor->pending.clear();
    clock.advance(dispatch::seconds(60));
    report(State::prepare());
  }
}

TEST_F(GeoLocationAssistantTest, AReleasedAssistantDoesNothingAndItsReactionsDropOut) {
  startAt(home);
  report(State::connected());
  interactor->answer(home);  // a retry waits a second
  report(State::disconnected());
  ASSERT_EQ(interactor->pending.size(), 1u);
  const std::weak_ptr<GeoLocationAssistant> weak = assistant;
  assistant.reset();
  EXPECT_TRUE(weak.expired());
  published.clear();

  interactor->answer(tunnel);
  report(State::connected());
  setKillSwitch(true);
  clock.advance(dispatch::seconds(60));
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(interactor->sentAt.size(), 2u);
}

}  // namespace
}  // namespace vessora
