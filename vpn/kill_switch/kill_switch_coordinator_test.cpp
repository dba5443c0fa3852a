#include "vpn/kill_switch/kill_switch_coordinator.h"

#include <gtest/gtest.h>

#include "intercomm/intercomm_services.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora {
namespace {

class KillSwitchCoordinatorTest : public testing::KillSwitchFixture {
 protected:
  int authorizations = 0;
  // What the hive had been asked when sign-in was asked for.
  std::vector<std::string> callsBeforeSignIn;
  KillSwitchCoordinator coordinator{[this] { return makePresenter(); },
                                    [this] {
                                      ++authorizations;
                                      callsBeforeSignIn = callsWithoutPaths();
                                    }};
};

TEST_F(KillSwitchCoordinatorTest, PrepareWaitsForTheFirstEvaluationAndAuthorizesOnce) {
  coordinator.start();
  coordinator.navigate(KillSwitchAction::prepare);
  coordinator.navigate(KillSwitchAction::prepare);
  EXPECT_EQ(authorizations, 0);
  prepare(*coordinator.presenter());
  EXPECT_EQ(authorizations, 1);
  coordinator.navigate(KillSwitchAction::prepare);
  EXPECT_EQ(authorizations, 2);  // prepared: at once
}

// A refused or absent helper never connects, so nothing would start the
// first evaluation: the end of the helper check must carry on to sign-in.
TEST_F(KillSwitchCoordinatorTest, PrepareGoesOnToSignInWhenTheHelperCheckEndedWithoutAHelper) {
  const std::vector<std::pair<XPCClientState, int>> cases = {
      {XPCClientState::undefined, 1},    {XPCClientState::invalid, 1},    {XPCClientState::interrupted, 1},
      {XPCClientState::requireUpdate, 1}, {XPCClientState::initializing, 0}, {XPCClientState::installing, 0},
      {XPCClientState::connected, 0},
  };
  for (const auto& [state, expected] : cases) {
    SCOPED_TRACE(std::string(name(state)));
    authorizations = 0;
    hive->setState(state);
    coordinator.start();
    coordinator.navigate(KillSwitchAction::prepare);
    time.runUntilIdle();
    EXPECT_EQ(authorizations, expected);
    EXPECT_EQ(coordinator.presenter()->isPrepared(), expected == 1);
  }
  // No second prompt for the helper the user just refused.
  EXPECT_EQ(installRequests, 0);
}

// The switch is stored on and the first evaluation fails before its rules
// were in place: the hive went away (killed, say) after it answered, or a
// check of it kept the evaluation's requests out. Sign-in, and the main
// screen after it, wait for that hive's next answer and for its rules; a
// hive that does not come back is waited for only so long, and the switch
// then tells it is not held until a hive puts it in place.
TEST_F(KillSwitchCoordinatorTest, WithTheSwitchStoredOnTheStartGoesOnOnlyOnceItsRulesAreInPlace) {
  const std::vector<std::string> kRulesAgain = {"firewallState", "resolveDNS api.example", "firewallEnable true",
                                                "firewallActivate"};
  const struct {
    const char* name;
    XPCClientState meanwhile;
    bool hiveComesBack;
  } rows[] = {
      {"the hive comes back", XPCClientState::interrupted, true},
      {"the check answers", XPCClientState::initializing, true},
      {"no hive comes back", XPCClientState::interrupted, false},
  };
  storedSetting = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool hiveComesBack = row.hiveComesBack;
    authorizations = 0;
    filterOn = false;
    hive->setState(XPCClientState::invalid);
    coordinator.start();
    hive->onCurrentDNS = [this, meanwhile = row.meanwhile](const std::vector<std::string>&) {
      hive->setState(meanwhile);
      return Future<XPCSystemClient::DNSServers>::withError(XPCCommonClientError::proxy(Error(FutureError::none)));
    };
    hive->setState(XPCClientState::connected);
    coordinator.navigate(KillSwitchAction::prepare);
    time.runUntilIdle();
    time.advance(dispatch::seconds(KillSwitchPresenter::kHiveReturnWait - 1));
    EXPECT_EQ(authorizations, 0) << "signed in over an open filter";

    hive->onCurrentDNS = [this](const std::vector<std::string>&) {
      return Future<XPCSystemClient::DNSServers>::withValue(systemDNS);
    };
    hive->calls.clear();
    if (hiveComesBack) {
      hive->setState(XPCClientState::connected);
      time.runUntilIdle();
      EXPECT_EQ(authorizations, 1);
      EXPECT_EQ(callsBeforeSignIn, kRulesAgain);
      EXPECT_EQ(filter.value(), KillSwitchFilter::closed);
      continue;
    }
    time.advance(dispatch::seconds(1));
    EXPECT_EQ(authorizations, 1);
    EXPECT_NE(filter.value(), KillSwitchFilter::closed);
    hive->setState(XPCClientState::connected);
    time.runUntilIdle();
    EXPECT_EQ(filter.value(), KillSwitchFilter::closed);
    EXPECT_EQ(callsWithoutPaths(), kRulesAgain);
    EXPECT_EQ(authorizations, 1);
  }
}

// A hive that is there and refuses the stored switch's rules sends no
// other answer later: sign-in goes on at once, the switch telling it is
// not held.
TEST_F(KillSwitchCoordinatorTest, WithTheSwitchStoredOnRulesRefusedByAHiveThatIsThereDoNotHoldTheStart) {
  const struct {
    const char* name;
    std::function<FuturePtr<bool>()> answer;
  } rows[] = {
      {"the filter refuses the rules", [] { return Future<bool>::withValue(false); }},
      {"the hive answers with an error", [] {
         return Future<bool>::withError(FirewallError{FirewallError::Kind::activate, intercomm::hiveError(5102)});
       }},
  };
  storedSetting = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    authorizations = 0;
    hive->setState(XPCClientState::invalid);
    coordinator.start();
    hive->onFirewallActivate = [&row](const std::string&, bool) { return row.answer(); };
    hive->setState(XPCClientState::connected);
    coordinator.navigate(KillSwitchAction::prepare);
    time.runUntilIdle();
    EXPECT_EQ(authorizations, 1) << "sign-in waited for a hive that is there";
    EXPECT_NE(filter.value(), KillSwitchFilter::closed);
  }
}

// A hive killed as it is asked for the rules fails the request on the link
// before its client has heard that it went: the start waits for it all the
// same, so the main screen never comes over an open filter.
TEST_F(KillSwitchCoordinatorTest, WithTheSwitchStoredOnARequestLostOnTheLinkHoldsTheStart) {
  storedSetting = true;
  hive->setState(XPCClientState::invalid);
  coordinator.start();
  hive->onFirewallActivate = [](const std::string&, bool) {
    return Future<bool>::withError(XPCCommonClientError::notConnected());
  };
  hive->setState(XPCClientState::connected);
  coordinator.navigate(KillSwitchAction::prepare);
  time.runUntilIdle();
  EXPECT_EQ(authorizations, 0) << "sign-in went on over an open filter";
  EXPECT_NE(filter.value(), KillSwitchFilter::closed);
}

TEST_F(KillSwitchCoordinatorTest, BeforePreparationEnableAndDisableOnlyRecordTheWish) {
  coordinator.start();
  auto& presenter = *coordinator.presenter();
  coordinator.navigate(KillSwitchAction::enable);
  EXPECT_EQ(presenter.delayedEnable(), true);
  coordinator.navigate(KillSwitchAction::refresh);  // not prepared: nothing
  coordinator.navigate(KillSwitchAction::disable);
  EXPECT_EQ(presenter.delayedEnable(), false);
  time.runUntilIdle();
  EXPECT_TRUE(hive->calls.empty());
  EXPECT_FALSE(presenter.killSwitchEnabled());
}

TEST_F(KillSwitchCoordinatorTest, AnEnableThatWaitedIsAppliedByTheNextRefresh) {
  coordinator.start();
  auto& presenter = *coordinator.presenter();
  prepare(presenter);
  coordinator.navigate(KillSwitchAction::enable);  // never active in this run yet
  time.runUntilIdle();
  EXPECT_TRUE(hive->calls.empty());
  coordinator.navigate(KillSwitchAction::refresh);
  time.runUntilIdle();
  EXPECT_TRUE(presenter.killSwitchEnabled());
  EXPECT_TRUE(presenter.isActivated());
  EXPECT_TRUE(filterOn);
  EXPECT_FALSE(presenter.delayedEnable());
}

TEST_F(KillSwitchCoordinatorTest, RefreshReadsTheStoredSettingOnceNothingWaits) {
  coordinator.start();
  auto& presenter = *coordinator.presenter();
  prepare(presenter);
  coordinator.navigate(KillSwitchAction::refresh);
  time.runUntilIdle();
  EXPECT_TRUE(hive->calls.empty());  // the stored value is the one in use
  storedSetting = true;
  coordinator.navigate(KillSwitchAction::refresh);
  time.runUntilIdle();
  EXPECT_TRUE(filterOn);

  // Prepared and active: enable and disable act at once.
  coordinator.navigate(KillSwitchAction::disable);
  time.runUntilIdle();
  EXPECT_FALSE(filterOn);
  hive->calls.clear();
  coordinator.navigate(KillSwitchAction::enable);
  time.runUntilIdle();
  EXPECT_TRUE(filterOn);
  EXPECT_FALSE(hive->calls.empty());
}

TEST_F(KillSwitchCoordinatorTest, WithoutAPresenterRoutesAreDropped) {
  coordinator.navigate(KillSwitchAction::prepare);
  coordinator.start();
  bool finished = false;
  coordinator.finish([&] { finished = true; });
  EXPECT_TRUE(finished);
  EXPECT_EQ(coordinator.presenter(), nullptr);
  for (auto action : {KillSwitchAction::prepare, KillSwitchAction::refresh, KillSwitchAction::enable,
                      KillSwitchAction::disable}) {
    coordinator.navigate(action);
  }
  hive->setState(XPCClientState::invalid);
  hive->setState(XPCClientState::connected);
  time.runUntilIdle();
  EXPECT_EQ(authorizations, 0);
  EXPECT_TRUE(hive->calls.empty());
}

TEST_F(KillSwitchCoordinatorTest, TakesOnlyKillSwitchRoutes) {
  for (const auto& route : {Route::hive(Route::Hive::check), Route::login(Route::Login::Kind::authorize), Route::quit}) {
    EXPECT_FALSE(coordinator.canHandle(route)) << route.description();
  }
  EXPECT_TRUE(coordinator.canHandle(Route::killSwitch(Route::Killswitch::refresh)));
  coordinator.start();
  prepare(*coordinator.presenter());
  coordinator.navigate(Route::killSwitch(Route::Killswitch::prepare));
  EXPECT_EQ(authorizations, 1);
  coordinator.navigate(Route::hive(Route::Hive::check));  // not its route: nothing
  EXPECT_EQ(authorizations, 1);
}

}  // namespace
}  // namespace vessora
