/*
 * Stands in for the system, firewall and OpenVPN sides of the hive client in one object, so a test
 * can see the order of requests across all three. Each request is first written to `calls` and
 * then passed to its handler, whose future is returned as it is. The connection state is driven by
 * the test through `setState`, not by the requests: a `disconnect` leaves it as it was.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vpn/helper_link/hive_client_protocols.h"

namespace vessora::testing {

// A hive client for unit tests: records every request in order as a line of
// text and answers through a handler per operation, which a test replaces to
// fail, answer later or check arguments. The defaults succeed at once.
class FakeHiveClient final : public XPCSystemClient, public XPCFirewallClient, public XPCOpenVPNClient {
 public:
  // Requests only: reading the state, the connection or the install failure adds no line, nor does
  // setting the console client.
  std::vector<std::string> calls;

  std::function<FuturePtr<bool>()> onFlushDNS = [] { return Future<bool>::withValue(true); };
  // Handlers get references to the arguments of the running call. One that answers later must copy
  // what it needs, since they may be gone once the call returns.
  std::function<FuturePtr<std::string>(const std::string&)> onResolveDNS = [](const std::string&) {
    return Future<std::string>::withValue("");
  };
  std::function<FuturePtr<std::string>()> onIfconfig = [] { return Future<std::string>::withValue(""); };
  std::function<FuturePtr<bool>(const std::vector<std::string>&, const std::string&)> onChangeDNS =
      [](const std::vector<std::string>&, const std::string&) { return Future<bool>::withValue(true); };
  std::function<FuturePtr<DNSServers>(const std::vector<std::string>&)> onCurrentDNS =
      [](const std::vector<std::string>&) { return Future<DNSServers>::withValue({}); };
  // The firewall counts as on by default, and this answer does not follow `firewallEnable` or
  // `firewallDeactivate`; a test that needs that link sets it up in the handlers.
  std::function<FuturePtr<bool>()> onFirewallState = [] { return Future<bool>::withValue(true); };
  std::function<FuturePtr<bool>(bool)> onFirewallEnable = [](bool) { return Future<bool>::withValue(true); };
  std::function<FuturePtr<bool>(const std::string&, bool)> onFirewallActivate = [](const std::string&, bool) {
    return Future<bool>::withValue(true);
  };
  std::function<FuturePtr<bool>()> onFirewallDeactivate = [] { return Future<bool>::withValue(true); };
  std::function<FuturePtr<Void>(HiveVPNType, const OpenVPNConfiguration&)> onConnect =
      [](HiveVPNType, const OpenVPNConfiguration&) { return Future<Void>::withValue(Void{}); };
  std::function<FuturePtr<Void>()> onDisconnect = [] { return Future<Void>::withValue(Void{}); };
  std::function<FuturePtr<Void>()> onCheckVersion = [] { return Future<Void>::withValue(Void{}); };
  // What `installFailure` answers.
  std::optional<Error> failedInstall;

  // Sets the state and emits it when it changed, as the real client does.
  void setState(XPCClientState state) {
    // A repeat is dropped, so setting `connected` on a fresh fake emits nothing.
    if (state == state_) return;
    // Stored before the emission, so an observer that reads `state()` while it reacts sees the new
    // value.
    state_ = state;
    emitter_.emit(state);
  }
  // Lets a test speak as the hive to the client that was registered; null when none was set or it
  // has been released.
  std::shared_ptr<XPCConsoleClient> consoleClient() const { return consoleClient_.lock(); }

  XPCClientState state() const override { return state_; }
  Emitter<XPCClientState>& stateEmitter() override { return emitter_; }
  // There is no real connection, so code under test must cope with null here.
  std::shared_ptr<ipc::Connection> connection() const override { return nullptr; }
  FuturePtr<Void> checkVersion() override {
    // Recorded before the handler runs, so a handler that looks at `calls` finds its own request
    // last.
    calls.push_back("checkVersion");
    return onCheckVersion();
  }
  std::optional<Error> installFailure() const override { return failedInstall; }
  // The one request without a handler: it is recorded and then fails with `notConnected`, whatever
  // `failedInstall` holds.
  FuturePtr<std::shared_ptr<XPCCommonClient>> install() override {
    calls.push_back("install");
    return Future<std::shared_ptr<XPCCommonClient>>::withError(XPCCommonClientError::notConnected());
  }

  FuturePtr<bool> flushDNS() override {
    calls.push_back("flushDNS");
    return onFlushDNS();
  }
  FuturePtr<std::string> resolveDNS(std::string name) override {
    calls.push_back("resolveDNS " + name);
    return onResolveDNS(name);
  }
  FuturePtr<std::string> ifconfig() override {
    calls.push_back("ifconfig");
    return onIfconfig();
  }
  FuturePtr<bool> changeDNS(std::vector<std::string> servers, std::string hardware) override {
    // Servers "a" and "b" on "en0" give "changeDNS en0: a b"; an empty list leaves "changeDNS
    // en0:", which shows that the servers were cleared.
    std::string line = "changeDNS " + hardware + ":";
    for (const auto& server : servers) line += " " + server;
    calls.push_back(line);
    return onChangeDNS(servers, hardware);
  }
  FuturePtr<DNSServers> currentDNS(std::vector<std::string> hardware) override {
    // The names follow in the order given, so "en0" and "en1" read "currentDNS en0 en1".
    std::string line = "currentDNS";
    for (const auto& name : hardware) line += " " + name;
    calls.push_back(line);
    return onCurrentDNS(hardware);
  }

  FuturePtr<bool> firewallState() override {
    calls.push_back("firewallState");
    return onFirewallState();
  }
  FuturePtr<bool> firewallEnable(bool enable) override {
    calls.push_back(enable ? "firewallEnable true" : "firewallEnable false");
    return onFirewallEnable(enable);
  }
  FuturePtr<bool> firewallActivate(std::string rulesPath, bool validate) override {
    // The flag shows only when set: "/r" gives "firewallActivate /r validate" with it and
    // "firewallActivate /r" without.
    calls.push_back("firewallActivate " + rulesPath + (validate ? " validate" : ""));
    return onFirewallActivate(rulesPath, validate);
  }
  FuturePtr<bool> firewallDeactivate() override {
    calls.push_back("firewallDeactivate");
    return onFirewallDeactivate();
  }

  // Held weakly, so the fake does not keep the console client alive and a test can check what
  // happens after its release.
  void setConsoleClient(std::weak_ptr<XPCConsoleClient> client) override { consoleClient_ = std::move(client); }
  FuturePtr<Void> connect(HiveVPNType type, const OpenVPNConfiguration& configuration) override {
    // The type is written as its number, followed by the three paths in the order program,
    // configuration, credentials. Other settings are left out of the line, so a test that cares
    // for them checks the argument in `onConnect`.
    calls.push_back("connect " + std::to_string(static_cast<long long>(type)) + " " + configuration.ovpnPath() + " " +
                    configuration.configPath() + " " + configuration.credentialsPath());
    return onConnect(type, configuration);
  }
  FuturePtr<Void> disconnect() override {
    calls.push_back("disconnect");
    return onDisconnect();
  }

 private:
  // Starts out connected, so a test that needs a missing hive must set another state first.
  XPCClientState state_ = XPCClientState::connected;
  Emitter<XPCClientState> emitter_;
  std::weak_ptr<XPCConsoleClient> consoleClient_;
};

}  // namespace vessora::testing
