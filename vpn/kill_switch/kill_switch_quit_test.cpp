// A person's quit lifts the filter whatever the hive went through: a hive
// that went away is waited for and lifts it on its return, instead of
// having the stored switch put back.
#include <gtest/gtest.h>

#include "intercomm/intercomm_services.h"
#include "vpn/kill_switch/kill_switch_presenter.h"
#include "vpn/kill_switch/test/kill_switch_test_support.h"

namespace vessora {
namespace {

using Calls = std::vector<std::string>;

class KillSwitchQuitTest : public testing::KillSwitchFixture {
 protected:
  // The switch stored on and holding, then the hive lost: every request
  // fails on the link until it answers again.
  std::shared_ptr<KillSwitchPresenter> holdingThenHiveLost() {
    storedSetting = true;
    auto presenter = makePresenter();
    switchOn(*presenter);
    EXPECT_TRUE(filterOn);
    answering_ = {hive->onFirewallState, hive->onFirewallEnable};
    hive->onFirewallState = [] { return Future<bool>::withError(XPCCommonClientError::notConnected()); };
    hive->onFirewallEnable = [](bool) { return Future<bool>::withError(XPCCommonClientError::notConnected()); };
    hive->setState(XPCClientState::interrupted);
    return presenter;
  }
  void hiveAnswersAgain() {
    hive->onFirewallState = answering_.first;
    hive->onFirewallEnable = answering_.second;
    hive->calls.clear();
    hive->setState(XPCClientState::connected);
    time.runUntilIdle();
  }

  std::pair<std::function<FuturePtr<bool>()>, std::function<FuturePtr<bool>(bool)>> answering_;
};

TEST_F(KillSwitchQuitTest, AQuitWhileTheHiveIsAwayLiftsTheFilterThroughTheHiveThatComesBack) {
  auto presenter = holdingThenHiveLost();
  std::optional<Result<bool>> lifted;
  presenter->liftForQuit()->observe([&](const Result<bool>& result) { lifted = result; });
  time.runUntilIdle();
  EXPECT_FALSE(lifted) << "gave up on a hive that is coming back";
  EXPECT_TRUE(filterOn);

  hiveAnswersAgain();
  ASSERT_TRUE(lifted);
  EXPECT_TRUE(lifted->isSuccess() && lifted->value());
  EXPECT_FALSE(filterOn);
  // Lifted, and the stored switch not put back on the way.
  EXPECT_EQ(callsWithoutPaths(), (Calls{"firewallState", "firewallEnable false", "changeDNS Ethernet: Empty",
                                        "changeDNS Wi-Fi: 1.1.1.1 8.8.8.8"}));
  EXPECT_TRUE(ruleSets.empty());

  // A hive lost and back once more leaves it lifted.
  hive->setState(XPCClientState::interrupted);
  hiveAnswersAgain();
  EXPECT_FALSE(filterOn);
  EXPECT_TRUE(ruleSets.empty());
}

// Only a hive that cannot come back, or one that answered and refused,
// ends the quit's lift without it.
struct EndCase {
  const char* name;
  std::function<void(testing::FakeHiveClient&)> fault;
  bool lifted;
};
const EndCase kEndCases[] = {
    {"refused",
     [](testing::FakeHiveClient& hive) {
       hive.onFirewallEnable = [](bool) {
         return Future<bool>::withError(FirewallError{FirewallError::Kind::enable, intercomm::hiveError(5000)});
       };
     },
     false},
    {"to_be_installed_again",
     [](testing::FakeHiveClient& hive) {
       hive.onFirewallEnable = [](bool) { return Future<bool>::withError(XPCCommonClientError::notConnected()); };
       hive.setState(XPCClientState::requireUpdate);
     },
     false},
    {"off_already",
     [](testing::FakeHiveClient& hive) {
       hive.onFirewallEnable = [](bool) {
         return Future<bool>::withError(FirewallError{FirewallError::Kind::enable, intercomm::hiveError(5101)});
       };
     },
     true},
};

class KillSwitchQuitEndTest : public KillSwitchQuitTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KillSwitchQuitEndTest, TheLiftEndsAsLiftedOnlyWhenTheFilterIsOff) {
  storedSetting = true;
  auto presenter = makePresenter();
  switchOn(*presenter);
  GetParam().fault(*hive);
  std::optional<Result<bool>> lifted;
  presenter->liftForQuit()->observe([&](const Result<bool>& result) { lifted = result; });
  time.runUntilIdle();
  ASSERT_TRUE(lifted);
  EXPECT_EQ(lifted->isSuccess() && lifted->value(), GetParam().lifted);
}

INSTANTIATE_TEST_SUITE_P(Hives, KillSwitchQuitEndTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A run that never put the filter on has nothing to lift.
TEST_F(KillSwitchQuitTest, ARunThatNeverPutTheFilterOnHasNothingToLift) {
  auto presenter = makePresenter();
  prepare(*presenter);
  const auto lifted = testing::outcome(presenter->liftForQuit());
  ASSERT_TRUE(lifted);
  EXPECT_TRUE(lifted->isSuccess() && lifted->value());
  EXPECT_TRUE(hive->calls.empty());
}

}  // namespace
}  // namespace vessora
