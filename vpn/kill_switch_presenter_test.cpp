/*
 * Plays the setting, the session, the hive connection and the tunnel state against a presenter and
 * compares the exact order of calls that reach the hive. Time stands still until a test moves it:
 * `runUntilIdle` lets queued main-queue work finish, and `advance` lets the delayed connection
 * chains come due. `prepare` and `switchOn` bring the presenter to a known state first, so the
 * lists checked afterwards hold the later calls. Tests clear `hive->calls` and `ruleSets` between
 * steps for the same reason.
 */
#include "vpn/kill_switch_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "intercomm/intercomm_services.h"
#include "vpn/kill_switch_error.h"
#include "vpn/kill_switch_test_support.h"

namespace vessora {
namespace {

using testing::golden;
using testing::outcome;
using Phase = TunnelState::Phase;
using Calls = std::vector<std::string>;

// Pinning expects Wi-Fi first, the order in which `currentDNS` is asked, while `kRestore` puts
// Ethernet first. The order matters because call lists are compared element by element.
const std::string kPinWiFi = "changeDNS Wi-Fi: 198.18.0.1 198.18.0.2";
const std::string kPinEthernet = "changeDNS Ethernet: 198.18.0.1 198.18.0.2";
// The snapshot without the pinned servers, in the order the services sort.
const Calls kRestore = {"changeDNS Ethernet: Empty", "changeDNS Wi-Fi: 1.1.1.1 8.8.8.8"};

// Gives nothing for an error that did not come from the remote side, so comparing the result with
// a code fails the check instead of reading a missing value.
std::optional<std::int64_t> hiveCode(const Error& error) {
  const auto* remote = error.as<ipc::RemoteError>();
  return remote ? std::optional(remote->code) : std::nullopt;
}

class KillSwitchPresenterTest : public testing::KillSwitchFixture {};

TEST_F(KillSwitchPresenterTest, FirstEvaluationSwitchesOffSnapshotsAndRestoresThenPreparesOnce) {
  filterOn = true;
  storedSetting = true;  // the stored setting is not read before the refresh route
  auto presenter = makePresenter();
  int completions = 0;
  presenter->setPrepareCompletion([&] { ++completions; });
  hive->setState(XPCClientState::invalid);
  hive->setState(XPCClientState::connected);
  EXPECT_TRUE(hive->calls.empty());  // the work moves to the main queue first
  time.runUntilIdle();

  // The filter is found on, so it is switched off before anything else. The snapshot has to come
  // before the restore, which writes back what `currentDNS` answered.
  Calls expected = {"firewallState", "firewallEnable false", "currentDNS Wi-Fi Ethernet", "resolveDNS api.example",
                    "firewallDeactivate", "flushDNS"};
  expected.insert(expected.end(), kRestore.begin(), kRestore.end());
  EXPECT_EQ(hive->calls, expected);
  EXPECT_FALSE(filterOn);
  EXPECT_TRUE(presenter->isPrepared());
  EXPECT_FALSE(presenter->isActivated());
  EXPECT_EQ(completions, 1);
  // Ethernet stays in the snapshot with an empty list instead of being left out; that entry is
  // what later becomes `changeDNS Ethernet: Empty`.
  EXPECT_EQ(presenter->defaultDNS(),
            (XPCSystemClient::DNSServers{{"Wi-Fi", {"1.1.1.1", "8.8.8.8"}}, {"Ethernet", {}}}));

  // Losing and regaining the connection must not run the completion a second time.
  hive->setState(XPCClientState::interrupted);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(completions, 1);
}

TEST_F(KillSwitchPresenterTest, AHiveThatNeedsAnUpdateIsReinstalledAndThePresenterStillBecomesPrepared) {
  auto presenter = makePresenter();
  hive->setState(XPCClientState::requireUpdate);
  setting.emit(true);
  time.runUntilIdle();
  // A hive waiting for its update gets no calls, even though the setting was just turned on, and
  // preparation still finishes.
  EXPECT_EQ(installRequests, 1);
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_TRUE(presenter->isPrepared());
}

// The kill switch was off until now, so the DNS servers are read again, and the filter is switched
// on before its rules are loaded.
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
  tunnel->report(Phase::connected, tunnel->service);
  // Fifteen seconds outlast the connected chain's 3-second wait and the flush 5 seconds later, so
  // a chain scheduled here would have shown up.
  time.advance(dispatch::seconds(15));
  EXPECT_TRUE(hive->calls.empty());  // the kill switch is off

  setting.emit(true);
  time.runUntilIdle();
  // Turning the setting on with the tunnel already up acts without the 3-second wait, and flushes
  // before pinning; the delayed connected chain flushes last.
  EXPECT_EQ(callsWithoutPaths(), (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "firewallEnable true",
                                        "firewallActivate", "flushDNS", kPinWiFi, kPinEthernet}));
  EXPECT_EQ(ruleSets, Calls{golden("activate_with_server.rules")});
  EXPECT_TRUE(filterOn);

  hive->calls.clear();
  setting.emit(false);
  time.runUntilIdle();
  // `currentDNS` must be absent here: the pinned servers are in place by now, so a new snapshot
  // would record them as the user's own and the restore would write them back.
  Calls expected = {"firewallState", "firewallEnable false", "firewallDeactivate", "flushDNS"};
  expected.insert(expected.end(), kRestore.begin(), kRestore.end());
  EXPECT_EQ(hive->calls, expected);  // no second snapshot once the kill switch was on
  EXPECT_FALSE(filterOn);
}

TEST_F(KillSwitchPresenterTest, AnEmptyHostAddressIsNeitherAllowedNorKept) {
  apiAddress = "";
  auto presenter = makePresenter();
  prepare(*presenter);
  setting.emit(true);
  time.runUntilIdle();
  // The same steps with a usable address load `disconnected_one.rules` instead.
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_none.rules")});
  // Asked again each time, since nothing usable was kept.
  EXPECT_EQ(std::count(hive->calls.begin(), hive->calls.end(), "resolveDNS api.example"), 2);
}

TEST_F(KillSwitchPresenterTest, ARefusedRuleSetEndsTheChainBeforeDNSIsTouched) {
  activationAnswer = false;
  auto presenter = makePresenter();
  prepare(*presenter);
  tunnel->service = testing::tunnelService();
  tunnel->report(Phase::connected, tunnel->service);
  setting.emit(true);
  time.runUntilIdle();
  // With a tunnel, an accepted rule set would be followed by `flushDNS` and the two pins. After a
  // refusal neither may appear.
  EXPECT_EQ(callsWithoutPaths(),
            (Calls{"firewallState", "currentDNS Wi-Fi Ethernet", "firewallEnable true", "firewallActivate"}));
}

// The first `disable()` receives the case's reply, and the second one reveals what the presenter
// made of it. A known status leads straight to the DNS restore; an unknown one fails with 5001
// before any call is made.
TEST_F(KillSwitchPresenterTest, FilterStatusFollowsEveryAnswerAndAnUnknownStatusRefusesToAct) {
  struct Case {
    const char* name;
    FuturePtr<bool> reply;
    bool known;
  };
  // Wraps a hive code the way a failed switch reports it. Codes 5100 and 5101 still settle the
  // status, while 5000 leaves it unknown.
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
    // Puts the fixture's own handler back, since `switchOn` needs a working filter and would
    // otherwise get the previous case's reply.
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
      // Has to be an ASSERT, because the next line reads the error out of `second`, which must
      // exist and be a failure.
      ASSERT_TRUE(second && second->isFailure()) << c.name;
      EXPECT_EQ(hiveCode(second->error()), 5001) << c.name;
      EXPECT_TRUE(hive->calls.empty()) << c.name;
    }
  }
}

TEST_F(KillSwitchPresenterTest, SignOutRestoresTheSnapshotOrClearsWithoutOne) {
  {
    auto presenter = makePresenter();
    switchOn(*presenter);
    session.emit(std::nullopt);
    time.runUntilIdle();
    Calls expected = {"firewallEnable false"};
    expected.insert(expected.end(), kRestore.begin(), kRestore.end());
    EXPECT_EQ(hive->calls, expected);
    EXPECT_TRUE(ruleSets.empty());  // the rules stay loaded in the switched-off filter

    hive->calls.clear();
    // A new session alone does not switch the filter back on or touch DNS.
    session.emit(SessionRecord{});
    time.runUntilIdle();
    EXPECT_TRUE(hive->calls.empty());
  }
  // From here on the snapshot fails, which leaves `defaultDNS()` empty for the second half.
  hive->onCurrentDNS = [](const std::vector<std::string>&) {
    return Future<XPCSystemClient::DNSServers>::withError(XPCCommonClientError::notConnected());
  };
  auto presenter = makePresenter();
  switchOn(*presenter);
  ASSERT_FALSE(presenter->defaultDNS());
  session.emit(std::nullopt);
  time.runUntilIdle();
  // With nothing to write back, both services are cleared, in pinning order and not in that of
  // `kRestore`. Unlike above, no `firewallEnable false` is expected.
  EXPECT_EQ(hive->calls, (Calls{"changeDNS Wi-Fi: Empty", "changeDNS Ethernet: Empty"}));
}

TEST_F(KillSwitchPresenterTest, ConnectionChainsRunAfterTheirDelays) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  const auto service = testing::tunnelService();
  tunnel->service = service;
  tunnel->report(Phase::connected, service);
  tunnel->report(Phase::connected, service);  // the same state again schedules nothing
  // The steps bracket each deadline: nothing at 2.9 seconds, pins and rules at 3.0, still three
  // calls at 7.9 and the flush at 8.0.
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
  tunnel->report(Phase::disconnecting, service);
  // Switching off on `disconnecting` has no delay: the call is there before time moves at all.
  EXPECT_EQ(hive->calls, Calls{"firewallEnable false"});
  tunnel->report(Phase::disconnected, std::nullopt);
  time.advance(dispatch::seconds(9.9));
  EXPECT_EQ(hive->calls.size(), 1u);
  time.advance(dispatch::seconds(0.1));
  // The first entry is left over from `disconnecting`. The rest runs 10 seconds after
  // `disconnected`, and here the flush follows at once instead of 5 seconds later.
  EXPECT_EQ(callsWithoutPaths(),
            (Calls{"firewallEnable false", "firewallEnable true", kPinWiFi, kPinEthernet, "firewallActivate", "flushDNS"}));
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_one.rules")});
}

TEST_F(KillSwitchPresenterTest, OpenVPNOverTCPGetsNoConnectionChains) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  tunnel->report(Phase::connected, testing::tunnelService(true));
  tunnel->report(Phase::disconnected, testing::tunnelService(true));
  // Long enough for both the 3-second and the 10-second chain to have come due.
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());
}

TEST_F(KillSwitchPresenterTest, PendingChainsAreDroppedOnceTheSettingOrTheStateMovedOn) {
  auto presenter = makePresenter();
  switchOn(*presenter);
  tunnel->service = testing::tunnelService();

  // The user turns the kill switch off while a chain waits.
  tunnel->report(Phase::connected, tunnel->service);
  time.advance(dispatch::seconds(1));
  setting.emit(false);
  time.runUntilIdle();
  // Drops the calls made by switching off itself, so whatever appears later could only come from
  // the waiting chain.
  hive->calls.clear();
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());

  // The tunnel drops before its connected chain fired: only the
  // disconnected chain runs.
  setting.emit(true);
  time.runUntilIdle();
  // The last reported state was already `connected`, and repeating a state schedules nothing, so
  // another phase has to come in between.
  tunnel->report(Phase::connecting, std::nullopt);
  tunnel->report(Phase::connected, tunnel->service);
  time.advance(dispatch::seconds(1));
  tunnel->report(Phase::disconnected, std::nullopt);
  hive->calls.clear();
  ruleSets.clear();
  time.advance(dispatch::seconds(20));
  // The connected chain was due at 3 seconds and the disconnected one at 11, so a chain that was
  // not dropped would have put `activate_with_server.rules` first.
  EXPECT_EQ(ruleSets, Calls{golden("disconnected_one.rules")});

  // Signing out while a chain waits keeps the filter off.
  tunnel->report(Phase::connected, tunnel->service);
  time.advance(dispatch::seconds(1));
  session.emit(std::nullopt);
  time.runUntilIdle();
  hive->calls.clear();
  time.advance(dispatch::seconds(20));
  EXPECT_TRUE(hive->calls.empty());
}

}  // namespace
}  // namespace vessora
