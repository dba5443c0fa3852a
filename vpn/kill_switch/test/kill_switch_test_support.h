/*
 * Gives tests a presenter whose hive, tunnel, setting, session and clock are under their control.
 * The fixture's constructor installs hive handlers that answer at once from its members, and the
 * activation handler reads the rules file back into ruleSets. A test builds a presenter with
 * makePresenter and then calls prepare, or switchOn, which prepares first. Both run the main queue
 * until idle and clear the recorded calls and rule sets, so later checks see just what the test
 * itself caused.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/engine/fake_tunnel.h"
#include "vpn/kill_switch/kill_switch_presenter.h"

namespace vessora {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace
// for failure messages to show the words.
inline void PrintTo(KillSwitchFilter filter, std::ostream* out) {
  *out << (filter == KillSwitchFilter::open ? "open" : filter == KillSwitchFilter::closed ? "closed" : "unsettled");
}

}  // namespace vessora

namespace vessora::testing {

// The text of a fixture rule set.
inline std::string golden(const std::string& name) {
  std::stringstream text;
  // A file that cannot be opened adds no characters, so the result is empty and no error is
  // raised.
  text << std::ifstream(std::string(VESSORA_KILL_SWITCH_TESTDATA) + "/" + name).rdbuf();
  return text.str();
}

// The outcome of a future that completed while it was registered for.
template <typename T>
std::optional<Result<T>> outcome(const FuturePtr<T>& future) {
  std::optional<Result<T>> result;
  // The result stays empty when the future is still pending as observe returns.
  future->observe([&](const Result<T>& r) { result.emplace(r); });
  return result;
}

inline TunnelService tunnelService(bool overTCP = false) { return {"utun3", "203.0.113.7", overTCP}; }

// A presenter over a fake hive whose packet filter remembers whether it is
// on, with the rule sets it was handed kept as text.
class KillSwitchFixture : public ::testing::Test {
 protected:
  KillSwitchFixture() {
    hive->onFirewallState = [this] { return Future<bool>::withValue(filterOn); };
    // The answer tells that the request succeeded, not that the filter is on: switching off
    // answers true as well.
    hive->onFirewallEnable = [this](bool on) {
      filterOn = on;
      return Future<bool>::withValue(true);
    };
    hive->onFirewallActivate = [this](const std::string& url, bool) {
      std::stringstream text;
      text << std::ifstream(url.substr(std::string("file://").size())).rdbuf();
      ruleSets.push_back(text.str());
      return Future<bool>::withValue(activationAnswer);
    };
    hive->onResolveDNS = [this](const std::string&) { return Future<std::string>::withValue(apiAddress); };
    hive->onCurrentDNS = [this](const std::vector<std::string>&) {
      return Future<XPCSystemClient::DNSServers>::withValue(systemDNS);
    };
  }

  std::shared_ptr<KillSwitchPresenter> makePresenter() {
    KillSwitchPresenter::Environment environment;
    environment.killSwitchSetting = &setting;
    // These lambdas read the fixture's members at each call, so a test can change them after the
    // presenter is built.
    environment.storedKillSwitch = [this] { return storedSetting; };
    environment.tunnel = tunnel;
    environment.session = &session;
    environment.signInLapsed = [this] { return signInLapsed; };
    environment.apiHost = [] { return std::string("api.example"); };
    environment.installHelper = [this] { ++installRequests; };
    environment.filter = &filter;
    return KillSwitchPresenter::make(KillSwitchClient::make(hive), environment);
  }

  // The first evaluation, as the hive connecting starts it.
  void prepare(KillSwitchPresenter& presenter) {
    // The presenter acts on the connected state alone, and through the main queue, so nothing is
    // prepared until the queue runs.
    hive->setState(XPCClientState::invalid);
    hive->setState(XPCClientState::connected);
    time.runUntilIdle();
    ASSERT_TRUE(presenter.isPrepared());
    hive->calls.clear();
    ruleSets.clear();
  }

  // The kill switch on through the setting, prepared before.
  void switchOn(KillSwitchPresenter& presenter) {
    prepare(presenter);
    // prepare leaves the presenter's own setting at false, so this value counts as a change and
    // starts an evaluation.
    setting.emit(true);
    time.runUntilIdle();
    ASSERT_TRUE(presenter.isActivated());
    hive->calls.clear();
    ruleSets.clear();
  }

  std::vector<std::string> callsWithoutPaths() const {
    std::vector<std::string> calls;
    for (const auto& call : hive->calls) {
      // The recorded activation call carries a file path; cutting it to the bare name lets tests
      // compare whole call lists.
      calls.push_back(call.rfind("firewallActivate", 0) == 0 ? "firewallActivate" : call);
    }
    return calls;
  }

  dispatch::ManualClockScope time;
  TempFolder home;
  // home has to be declared before this member, whose initializer reads it.
  ScopedEnvironment caches{"XDG_CACHE_HOME", (home / "cache").string()};
  std::shared_ptr<FakeHiveClient> hive = std::make_shared<FakeHiveClient>();
  std::shared_ptr<FakeTunnel> tunnel = std::make_shared<FakeTunnel>();
  Emitter<bool> setting;
  bool storedSetting = false;
  Emitter<std::optional<SessionRecord>> session;
  bool signInLapsed = false;  // what the session says of an absent record
  int installRequests = 0;
  Emitter<KillSwitchFilter> filter;

  bool filterOn = false;
  bool activationAnswer = true;
  std::string apiAddress = "198.51.100.20";
  XPCSystemClient::DNSServers systemDNS = {{"Wi-Fi", {"198.18.0.1", "1.1.1.1", "8.8.8.8"}},
                                           {"Ethernet", {"198.18.0.2"}}};
  std::vector<std::string> ruleSets;
};

}  // namespace vessora::testing
