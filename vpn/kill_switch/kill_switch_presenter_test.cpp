#include "vpn/kill_switch/kill_switch_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "intercomm/intercomm_services.h"
#include "platform/net/pinned_hosts.h"
#include "vpn/kill_switch/kill_switch_error.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"
#include "vpn/kill_switch/test/stopped_hive.h"

namespace vessora {
namespace {

using testing::golden;
using testing::outcome;
using State = VPNConnectionState;
using Calls = std::vector<std::string>;

const std::string kPinWiFi = "changeDNS Wi-Fi: 198.18.0.1 198.18.0.2";
const std::string kPinEthernet = "changeDNS Ethernet: 198.18.0.1 198.18.0.2";
// The snapshot without the pinned servers, in the order the services sort.
const Calls kRestore = {"changeDNS Ethernet: Empty", "changeDNS Wi-Fi: 1.1.1.1 8.8.8.8"};

std::optional<std::int64_t> hiveCode(const Error& error) {
  const auto* remote = error.as<ipc::RemoteError>();
  return remote ? std::optional(remote->code) : std::nullopt;
}

class KillSwitchPresenterTest : public testing::KillSwitchFixture {};

TEST_F(KillSwitchPresenterTest, FirstEvaluationFollowsTheStoredSettingSnapshotsAndPreparesOnce) {
  filterOn = true;
  auto presenter = makePresenter();
  int completions = 0;
  presenter->setPrepareCompletion([&] { ++completions; });
  hive->setState(XPCClientState::invalid);
  hive->setState(XPCClientState::connected);
  EXPECT_TRUE(hive->calls.empty());  // the work moves to the main queue first
  time.runUntilIdle();

  Calls expected = {"firewallState", "currentDNS Wi-Fi Ethernet", "resolveDNS api.example", "firewallEnable false",
                    "firewallDeactivate", "flushDNS"};
  expected.insert(expected.end(), kRestore.begin(), kRestore.end());
  EXPECT_EQ(hive->calls, expected);
  EXPECT_FALSE(filterOn);
  EXPECT_TRUE(presenter->isPrepared());
  EXPECT_FALSE(presenter->isActivated());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(presenter->defaultDNS(),
            (XPCSystemClient::DNSServers{{"Wi-Fi", {"1.1.1.1", "8.8.8.8"}}, {"Ethernet", {}}}));

  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(completions, 1);
}

// The application starts, or the hive comes back, with the switch on: the
// filter the hive kept stays on and takes the rules again, never switched
// off on the way.
TEST_F(KillSwitchPresenterTest, TheStoredSettingHoldsAgainWheneverTheHiveConnects) {
  filterOn = true;
  storedSetting = true;
  auto presenter = makePresenter();
  hive->setState(XPCClientState::invalid);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(callsWithoutPaths(),
            (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "resolveDNS api.example", "firewallActivate"}));
  EXPECT_TRUE(presenter->killSwitchEnabled());
  EXPECT_TRUE(filterOn);

  hive->calls.clear();
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(callsWithoutPaths(), (Calls{"firewallState", "firewallActivate"}));
  EXPECT_TRUE(filterOn);
}

TEST_F(KillSwitchPresenterTest, AHiveThatNeedsAnUpdateIsReinstalledAndThePresenterStillBecomesPrepared) {
  auto presenter = makePresenter();
  hive->setState(XPCClientState::requireUpdate);
  setting.emit(true);
  time.runUntilIdle();
  EXPECT_EQ(installRequests, 1);
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_TRUE(presenter->isPrepared());
}

TEST_F(KillSwitchPresenterTest, SwitchedOnWithoutATunnelLoadsTheDisconnectedSetForTheAPIHostOnly) {
  auto presenter = makePresenter();
  prepare(*presenter);
  setting.emit(true);
  time.runUntilIdle();
  // The host's address was kept from the first evaluation; DNS is not pinned.
  EXPECT_EQ(callsWithoutPaths(),
            (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "firewallEnable true", "firewallActivate"}));
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_one.rules")});
  EXPECT_TRUE(filterOn);
  EXPECT_TRUE(presenter->isActivated());
}

TEST_F(KillSwitchPresenterTest, SwitchedOnWithATunnelLoadsTheTunnelSetAndPinsDNSThenSwitchedOffRestores) {
  auto presenter = makePresenter();
  prepare(*presenter);
  tunnel->service = testing::tunnelService();
  tunnel->report(State::connected(), tunnel->service);
  time.advance(dispatch::seconds(15));
  EXPECT_TRUE(hive->calls.empty());  // the kill switch is off

  setting.emit(true);
  time.runUntilIdle();
  EXPECT_EQ(callsWithoutPaths(), (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "firewallEnable true",
                                        "firewallActivate", "flushDNS", kPinWiFi, kPinEthernet}));
  EXPECT_EQ(ruleSets, Calls{golden("activate_with_server.rules")});
  EXPECT_TRUE(filterOn);

  hive->calls.clear();
  setting.emit(false);
  time.runUntilIdle();
  Calls expected = {"firewallState", "firewallEnable false", "firewallDeactivate", "flushDNS"};
  expected.insert(expected.end(), kRestore.begin(), kRestore.end());
  EXPECT_EQ(hive->calls, expected);  // no second snapshot once the kill switch was on
  EXPECT_FALSE(filterOn);
}

// Switched on (again) while OpenVPN brings its tunnel back by itself, the
// rules still let it reach its server, as while the tunnel is up: the rules
// of no tunnel would keep it from ever coming back.
TEST_F(KillSwitchPresenterTest, SwitchedOnTheRulesLetATunnelUpOrComingBackReachItsServer) {
  struct Case {
    const char* name;
    State state;
    const char* rules;
  };
  const Case cases[] = {
      {"up", State::connected(), "activate_with_server.rules"},
      {"coming back by itself", State::reconnect(State::connecting()), "activate_with_server.rules"},
      {"down", State::disconnected(), "disconnected_one.rules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto presenter = makePresenter();
    prepare(*presenter);
    tunnel->service = testing::tunnelService();
    tunnel->report(State::connected(), tunnel->service);
    tunnel->report(c.state, tunnel->service);
    setting.emit(true);
    time.runUntilIdle();
    EXPECT_EQ(ruleSets, Calls{golden(c.rules)});
    EXPECT_TRUE(filterOn);
    setting.emit(false);
    time.runUntilIdle();
  }
}

TEST_F(KillSwitchPresenterTest, AnEmptyHostAddressIsNeitherAllowedNorKept) {
  apiAddress = "";
  auto presenter = makePresenter();
  prepare(*presenter);
  setting.emit(true);
  time.runUntilIdle();
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_none.rules")});
  // Asked again, since nothing usable was kept.
  EXPECT_EQ(std::count(hive->calls.begin(), hive->calls.end(), "resolveDNS api.example"), 1);
}

// A look-up that failed lets the loopback address stand in for this once;
// the next evaluation asks again and lets the API host through.
TEST_F(KillSwitchPresenterTest, AFailedLookUpIsNotKept) {
  auto presenter = makePresenter();
  hive->onResolveDNS = [](const std::string&) {
    return Future<std::string>::withError(XPCCommonClientError::notConnected());
  };
  prepare(*presenter);
  setting.emit(true);
  time.runUntilIdle();
  ASSERT_EQ(ruleSets.size(), 1u);
  EXPECT_NE(ruleSets[0].find("pass on $inet_define to 127.0.0.1 keep state"), std::string::npos);

  hive->onResolveDNS = [this](const std::string&) { return Future<std::string>::withValue(apiAddress); };
  storedSetting = true;
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(ruleSets.back(), golden("disconnected_one.rules"));
}

TEST_F(KillSwitchPresenterTest, EachEvaluationReportsWhatItDid) {
  auto presenter = makePresenter();
  prepare(*presenter);
  for (const bool on : {true, false}) {
    ::testing::internal::CaptureStdout();
    setting.emit(on);
    time.runUntilIdle();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(std::string("KillSwitch evaluation: ") + (on ? "on" : "off")), std::string::npos)
        << printed;
  }
}

// The setting may be saved on any thread; the presenter acts on the main
// queue only.
TEST_F(KillSwitchPresenterTest, ASettingAnnouncedElsewhereIsActedOnOnTheMainQueue) {
  auto presenter = makePresenter();
  prepare(*presenter);
  std::thread([&] { setting.emit(true); }).join();
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_FALSE(presenter->killSwitchEnabled());
  time.runUntilIdle();
  EXPECT_TRUE(presenter->killSwitchEnabled());
  EXPECT_TRUE(filterOn);
}

TEST_F(KillSwitchPresenterTest, ARefusedRuleSetEndsTheChainBeforeDNSIsTouched) {
  activationAnswer = false;
  auto presenter = makePresenter();
  prepare(*presenter);
  tunnel->service = testing::tunnelService();
  tunnel->report(State::connected(), tunnel->service);
  setting.emit(true);
  time.runUntilIdle();
  EXPECT_EQ(callsWithoutPaths(),
            (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "firewallEnable true", "firewallActivate"}));
}

TEST_F(KillSwitchPresenterTest, FilterStatusFollowsEveryAnswerAndAnUnknownStatusRefusesToAct) {
  struct Case {
    const char* name;
    FuturePtr<bool> reply;
    bool known;
  };
  const auto helperError = [](std::int64_t code) {
    return Future<bool>::withError(FirewallError{FirewallError::Kind::enable, intercomm::hiveError(code)});
  };
  const Case cases[] = {
      {"true", Future<bool>::withValue(true), true},
      {"false", Future<bool>::withValue(false), true},
      {"already enabled", helperError(5100), true},
      {"already disabled", helperError(5101), true},
      {"other helper error", helperError(5000), false},
      {"not connected", Future<bool>::withError(XPCCommonClientError::notConnected()), false},
  };
  const auto filter = hive->onFirewallEnable;
  for (const auto& c : cases) {
    hive->onFirewallEnable = filter;
    auto presenter = makePresenter();
    switchOn(*presenter);
    hive->onFirewallEnable = [&](bool) { return c.reply; };
    auto first = presenter->disable();
    time.runUntilIdle();
    ASSERT_EQ(hive->calls.at(0), "firewallEnable false") << c.name;
    hive->calls.clear();

    auto second = outcome(presenter->disable());
    time.runUntilIdle();
    if (c.known) {
      // Already off: nothing to switch, straight on to the DNS servers.
      EXPECT_EQ(hive->calls, kRestore) << c.name;
    } else {
      ASSERT_TRUE(second && second->isFailure()) << c.name;
      EXPECT_EQ(hiveCode(second->error()), 5001) << c.name;
      EXPECT_TRUE(hive->calls.empty()) << c.name;
    }
  }
}

// While the switch is on its rules admit the API host's looked-up address
// and no name server, so the host is reached at that address. With the
// switch off, or lifted at sign-out, the host follows the name servers.
TEST_F(KillSwitchPresenterTest, TheAPIHostIsReachedAtItsAdmittedAddressOnlyWhileTheSwitchIsOn) {
  net::unpinHostAddress("api.example");
  auto presenter = makePresenter();
  prepare(*presenter);
  EXPECT_EQ(net::pinnedHostAddress("api.example"), std::nullopt) << "pinned with the switch off";
  for (int round = 0; round < 2; ++round) {
    setting.emit(true);
    time.runUntilIdle();
    EXPECT_EQ(net::pinnedHostAddress("api.example"), apiAddress) << "not pinned with the switch on";
    setting.emit(false);
    time.runUntilIdle();
    EXPECT_EQ(net::pinnedHostAddress("api.example"), std::nullopt) << "still pinned with the switch off";
  }
  setting.emit(true);
  time.runUntilIdle();
  session.emit(std::nullopt);
  time.runUntilIdle();
  EXPECT_FALSE(filterOn);
  EXPECT_EQ(net::pinnedHostAddress("api.example"), std::nullopt) << "still pinned once signed out";
}

TEST_F(KillSwitchPresenterTest, SignOutRestoresTheSnapshotOrClearsWithoutOne) {
  {
    auto presenter = makePresenter();
    switchOn(*presenter);
    ASSERT_EQ(filter.value(), KillSwitchFilter::closed);
    session.emit(std::nullopt);
    time.runUntilIdle();
    Calls expected = {"firewallEnable false"};
    expected.insert(expected.end(), kRestore.begin(), kRestore.end());
    EXPECT_EQ(hive->calls, expected);
    EXPECT_TRUE(ruleSets.empty());  // the rules stay loaded in the switched-off filter
    // The switch is still on, and the filter is open.
    EXPECT_EQ(filter.value(), KillSwitchFilter::open);

    // Signed in again: the switch, still on, holds again.
    hive->calls.clear();
    session.emit(SessionRecord{});
    time.runUntilIdle();
    EXPECT_EQ(callsWithoutPaths(), (Calls{"firewallState", "firewallEnable true", "firewallActivate"}));
    EXPECT_TRUE(filterOn);
    EXPECT_EQ(filter.value(), KillSwitchFilter::closed);
  }
  {
    // A quit's lift is not undone by a session record that comes after it.
    auto presenter = makePresenter();
    switchOn(*presenter);
    presenter->disable();
    time.runUntilIdle();
    hive->calls.clear();
    session.emit(SessionRecord{});
    time.runUntilIdle();
    EXPECT_TRUE(hive->calls.empty());
    EXPECT_FALSE(filterOn);
  }
  hive->calls.clear();
  hive->onCurrentDNS = [](const std::vector<std::string>&) {
    return Future<XPCSystemClient::DNSServers>::withError(XPCCommonClientError::notConnected());
  };
  auto presenter = makePresenter();
  switchOn(*presenter);
  ASSERT_FALSE(presenter->defaultDNS());
  session.emit(std::nullopt);
  time.runUntilIdle();
  EXPECT_EQ(hive->calls, (Calls{"changeDNS Wi-Fi: Empty", "changeDNS Ethernet: Empty"}));
}

// A sign-in whose token expired is no sign-out: the filter holds on while
// the person signs in again, and the new record changes nothing.
TEST_F(KillSwitchPresenterTest, AnExpiredSignInLeavesTheFilterHolding) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  signInLapsed = true;
  session.emit(std::nullopt);
  time.runUntilIdle();
  signInLapsed = false;
  session.emit(SessionRecord{});
  time.runUntilIdle();
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_TRUE(filterOn);
  EXPECT_EQ(filter.value(), KillSwitchFilter::closed);
}

TEST_F(KillSwitchPresenterTest, ConnectionChainsRunAfterTheirDelays) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  // Before its first state the tunnel counts as down: a first
  // `disconnected` is no change and schedules nothing.
  tunnel->report(State::disconnected(), std::nullopt);
  time.advance(dispatch::seconds(10));
  EXPECT_TRUE(hive->calls.empty());
  const auto service = testing::tunnelService();
  tunnel->service = service;
  tunnel->report(State::connected(), service);
  tunnel->report(State::connected(), service);  // the same state again schedules nothing
  time.advance(dispatch::seconds(2.9));
  EXPECT_TRUE(hive->calls.empty());
  time.advance(dispatch::seconds(0.1));
  EXPECT_EQ(callsWithoutPaths(), (Calls{kPinWiFi, kPinEthernet, "firewallActivate"}));
  EXPECT_EQ(ruleSets, Calls{golden("activate_with_server.rules")});
  time.advance(dispatch::seconds(4.9));
  EXPECT_EQ(hive->calls.size(), 3u);
  time.advance(dispatch::seconds(0.1));
  EXPECT_EQ(hive->calls.back(), "flushDNS");
  EXPECT_EQ(hive->calls.size(), 4u);

  hive->calls.clear();
  ruleSets.clear();
  // Taken down, the tunnel's set keeps holding until the one without it.
  tunnel->report(State::disconnecting(true), service);
  tunnel->report(State::disconnected(), std::nullopt);
  time.advance(dispatch::seconds(9.9));
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_TRUE(filterOn);
  time.advance(dispatch::seconds(0.1));
  EXPECT_EQ(callsWithoutPaths(), (Calls{kPinWiFi, kPinEthernet, "firewallActivate", "flushDNS"}));
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_one.rules")});
}

// A tunnel being set up or taken down never opens the filter: only the
// new server's own ports are let through besides what the set without a
// tunnel lets through, so a crash or a lost hive in between leaves the
// machine closed. A quit or sign-out still lifts it for good.
TEST_F(KillSwitchPresenterTest, SettingUpOrTakingDownATunnelKeepsTheFilterOnWithOnlyTheServersWayOpen) {
  storedSetting = true;
  auto presenter = makePresenter();
  switchOn(*presenter);
  const TunnelService ikev2{std::nullopt, "203.0.113.7", false, {{"udp", 500}, {"udp", 4500}}};
  tunnel->service = ikev2;
  tunnel->report(State::prepare(), ikev2);
  time.runUntilIdle();
  EXPECT_EQ(ruleSets, Calls{golden("connecting_ikev2.rules")});
  tunnel->report(State::disconnecting(false), ikev2);
  tunnel->report(State::disconnected(), std::nullopt);
  time.runUntilIdle();

  const TunnelService openVPN{"tun0", "203.0.113.7", false, {{"udp", 1194}}};
  tunnel->service = openVPN;
  tunnel->report(State::prepare(), TunnelService{std::nullopt, "203.0.113.7", false, {{"udp", 1194}}});
  tunnel->report(State::connecting(), openVPN);
  time.runUntilIdle();
  EXPECT_EQ(ruleSets.back(), golden("connecting_openvpn_tunnel.rules"));
  // The hive comes back while the tunnel is being set up: the same set.
  ruleSets.clear();
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(ruleSets, Calls{golden("connecting_openvpn_tunnel.rules")});
  EXPECT_EQ(std::count(hive->calls.begin(), hive->calls.end(), "firewallEnable false"), 0);
  EXPECT_TRUE(filterOn);

  // Quitting lifts the filter first; the disconnect after it and a connect
  // still under way leave it off.
  ruleSets.clear();
  auto lifted = presenter->disable();
  time.runUntilIdle();
  ASSERT_TRUE(outcome(lifted).has_value());
  EXPECT_FALSE(filterOn);
  for (const auto& state : {State::disconnecting(false), State::prepare(), State::connecting()}) {
    tunnel->report(state, openVPN);
    time.runUntilIdle();
  }
  EXPECT_FALSE(filterOn);
  EXPECT_TRUE(ruleSets.empty());

  // Without its server's ports the set without a tunnel stays.
  setting.emit(false);
  time.runUntilIdle();
  setting.emit(true);
  time.runUntilIdle();
  ruleSets.clear();
  tunnel->report(State::prepare(), TunnelService{std::nullopt, "203.0.113.7", false, {}});
  time.runUntilIdle();
  EXPECT_TRUE(ruleSets.empty());
  EXPECT_TRUE(filterOn);
}

TEST_F(KillSwitchPresenterTest, OpenVPNOverTCPGetsNoConnectionChains) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  tunnel->report(State::connected(), testing::tunnelService(true));
  tunnel->report(State::disconnected(), testing::tunnelService(true));
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());
}

TEST_F(KillSwitchPresenterTest, PendingChainsAreDroppedOnceTheSettingOrTheStateMovedOn) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  tunnel->service = testing::tunnelService();

  // The user turns the kill switch off while a chain waits.
  tunnel->report(State::connected(), tunnel->service);
  time.advance(dispatch::seconds(1));
  setting.emit(false);
  time.runUntilIdle();
  hive->calls.clear();
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());

  // The tunnel drops before its connected chain fired: only the
  // disconnected chain runs.
  setting.emit(true);
  time.runUntilIdle();
  tunnel->report(State::connecting(), std::nullopt);
  tunnel->report(State::connected(), tunnel->service);
  time.advance(dispatch::seconds(1));
  tunnel->report(State::disconnected(), std::nullopt);
  hive->calls.clear();
  ruleSets.clear();
  time.advance(dispatch::seconds(20));
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_one.rules")});

  // Signing out while a chain waits keeps the filter off.
  tunnel->report(State::connected(), tunnel->service);
  time.advance(dispatch::seconds(1));
  session.emit(std::nullopt);
  time.runUntilIdle();
  hive->calls.clear();
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());
}

// Replies the hive holds back until the test lets them go, in order.
class HeldReplies {
 public:
  FuturePtr<bool> hold(std::function<bool()> answer) {
    return Future<bool>::make([&](const Future<bool>::Complete& complete) {
      held_.push_back([complete, answer] { complete(answer()); });
    });
  }
  bool releaseOne() {
    if (held_.empty()) return false;
    auto next = held_.front();
    held_.erase(held_.begin());
    next();
    return true;
  }
  std::size_t size() const { return held_.size(); }

 private:
  std::vector<std::function<void()>> held_;
};

// Flips of the switch while the hive is slow: what was asked last is what
// the filter ends in, no older decision goes on after a newer one, and a
// switch that stays on never has its filter switched off on the way.
TEST_F(KillSwitchPresenterTest, FlipsWhileTheHiveIsSlowNeverOpenTheFilterAndEndInTheLastState) {
  auto presenter = makePresenter();
  tunnel->service = testing::tunnelService();
  tunnel->report(State::connected(), tunnel->service);
  switchOn(*presenter);
  HeldReplies held;
  hive->onFirewallState = [&] { return held.hold([this] { return filterOn; }); };
  const auto filter = hive->onFirewallEnable;
  std::vector<bool> filterStates;
  hive->onFirewallEnable = [&](bool on) {
    filterStates.push_back(on);
    return filter(on);
  };

  for (int round = 0; round < 10; ++round) {
    setting.emit(false);
    time.runUntilIdle();
    setting.emit(true);
    time.runUntilIdle();
    while (held.releaseOne()) time.runUntilIdle();
  }
  EXPECT_TRUE(filterStates.empty()) << "the filter was switched while the switch ended on each round";
  EXPECT_TRUE(filterOn);
  EXPECT_EQ(ruleSets.back(), golden("activate_with_server.rules"));

  // Off last: off it is, and nothing of the earlier "on" follows.
  hive->calls.clear();
  setting.emit(true);
  time.runUntilIdle();
  setting.emit(false);
  time.runUntilIdle();
  while (held.releaseOne()) time.runUntilIdle();
  EXPECT_FALSE(filterOn);
  EXPECT_EQ(callsWithoutPaths().back(), kRestore.back());
  EXPECT_EQ(std::count(hive->calls.begin(), hive->calls.end(), kPinWiFi), 0);
}

// The tunnel's chain is under way when the switch goes off: it stops at its
// next step and pins and loads nothing after the switch-off.
TEST_F(KillSwitchPresenterTest, AChainUnderWayStopsOnceTheSwitchGoesOff) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  HeldReplies held;
  hive->onChangeDNS = [&](const std::vector<std::string>&, const std::string&) {
    return held.hold([] { return true; });
  };
  tunnel->service = testing::tunnelService();
  tunnel->report(State::connected(), tunnel->service);
  time.advance(dispatch::seconds(3));
  ASSERT_EQ(held.size(), 1u) << "the chain waits on its first pin";
  setting.emit(false);
  time.runUntilIdle();
  while (held.releaseOne()) time.runUntilIdle();
  time.advance(dispatch::seconds(10));
  EXPECT_FALSE(filterOn);
  const auto calls = callsWithoutPaths();
  const auto off = std::find(calls.begin(), calls.end(), "firewallEnable false");
  ASSERT_NE(off, calls.end());
  EXPECT_EQ(std::find(off, calls.end(), kPinEthernet), calls.end());
  EXPECT_EQ(std::find(off, calls.end(), "firewallActivate"), calls.end());
  EXPECT_TRUE(ruleSets.empty());
}

// The hive stops answering (stopped, its link up) as the switch moves: from
// the moment the change is asked for, the filter is not said to be what
// the switch reads; the hive is asked until it answers, and the switch's
// choice is in place as soon as it does, with nothing else done.
TEST_F(KillSwitchPresenterTest, AHiveThatStopsAnsweringIsAskedUntilItAnswersThenTheSwitchHolds) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "switched on" : "switched off");
    storedSetting = !on;
    filterOn = false;
    auto presenter = makePresenter();
    prepare(*presenter);
    ASSERT_EQ(filter.value(), on ? KillSwitchFilter::open : KillSwitchFilter::closed);

    testing::StoppedHive stopped(*hive);
    storedSetting = on;
    setting.emit(on);
    time.runUntilIdle();
    if (on) {
      EXPECT_NE(filter.value(), KillSwitchFilter::closed) << "on before the hive put anything in place";
    } else {
      EXPECT_EQ(filter.value(), KillSwitchFilter::unsettled) << "off while the last rules may still block";
    }
    // Minutes without an answer: every request ends at its time limit.
    time.advance(dispatch::seconds(200));
    EXPECT_GE(stopped.timedOut(), 4) << "the hive was not asked again";
    EXPECT_NE(filter.value(), on ? KillSwitchFilter::closed : KillSwitchFilter::open);

    ruleSets.clear();
    stopped.resume();
    time.runUntilIdle();
    EXPECT_EQ(filterOn, on) << "the switch's choice is not in place once the hive answers";
    EXPECT_EQ(filter.value(), on ? KillSwitchFilter::closed : KillSwitchFilter::open);
    if (on) {
      ASSERT_FALSE(ruleSets.empty());
      EXPECT_EQ(ruleSets.back(), golden("disconnected_one.rules"));
    } else {
      EXPECT_EQ(callsWithoutPaths().back(), kRestore.back());
    }
    hive->calls.clear();
    time.advance(dispatch::seconds(100));
    EXPECT_EQ(hive->calls, Calls()) << "asked on once it answered";
  }
}

// The hive goes away for good over the switch's rules: they stay in the
// filter, so the switch moved off is still blocking, and moved on again
// its rules are not in place anew, until a hive answers. A hive that never
// put anything in place leaves nothing blocking.
TEST_F(KillSwitchPresenterTest, WithTheHiveGoneItsLastRulesAreSaidToBlockUntilAHiveAnswers) {
  {
    auto presenter = makePresenter();
    switchOn(*presenter);
    ASSERT_EQ(filter.value(), KillSwitchFilter::closed);
    hive->setState(XPCClientState::interrupted);
    for (const bool on : {false, true, false}) {
      setting.emit(on);
      time.runUntilIdle();
      EXPECT_EQ(filter.value(), KillSwitchFilter::unsettled) << "switched " << (on ? "on" : "off");
    }
    EXPECT_TRUE(hive->calls.empty());
    hive->setState(XPCClientState::connected);
    time.runUntilIdle();
    EXPECT_FALSE(filterOn);
    EXPECT_EQ(filter.value(), KillSwitchFilter::open);
  }
  filterOn = false;
  hive->setState(XPCClientState::invalid);
  auto presenter = makePresenter();
  presenter->helperCheckEnded();
  for (const bool on : {true, false}) {
    setting.emit(on);
    time.runUntilIdle();
    EXPECT_EQ(filter.value(), KillSwitchFilter::open) << "switched " << (on ? "on" : "off") << " with no hive";
  }
}

}  // namespace
}  // namespace vessora
