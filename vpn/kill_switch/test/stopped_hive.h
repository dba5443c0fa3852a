#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"
#include "vpn/helper_link/fake_hive_client.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/helper_link/xpc_client_errors.h"

namespace vessora::testing {

// A fake hive that stops answering, as a stopped process does while its
// link stays up: each request waits; its client's time limit fails it
// after `limit` (on the main queue's clock); once resumed, the requests
// still waiting are answered as the hive's own handlers answer them, and
// later ones at once. A late answer is dropped, as the client drops it.
class StoppedHive {
 public:
  explicit StoppedHive(FakeHiveClient& hive, dispatch::Duration limit = dispatch::seconds(30))
      : hive_(hive), limit_(limit), saved_(hive) {
    hive.onFirewallState = [this] { return wait<bool>("state", [this] { return saved_.onFirewallState(); }); };
    hive.onFirewallEnable = [this](bool on) {
      return wait<bool>("enable", [this, on] { return saved_.onFirewallEnable(on); });
    };
    hive.onFirewallActivate = [this](const std::string& path, bool validate) {
      return wait<bool>("activate", [this, path, validate] { return saved_.onFirewallActivate(path, validate); });
    };
    hive.onFirewallDeactivate = [this] {
      return wait<bool>("deactivate", [this] { return saved_.onFirewallDeactivate(); });
    };
    hive.onFlushDNS = [this] { return wait<bool>("flush", [this] { return saved_.onFlushDNS(); }); };
    hive.onResolveDNS = [this](const std::string& name) {
      return wait<std::string>("resolve", [this, name] { return saved_.onResolveDNS(name); });
    };
    hive.onChangeDNS = [this](const std::vector<std::string>& servers, const std::string& hardware) {
      return wait<bool>("change", [this, servers, hardware] { return saved_.onChangeDNS(servers, hardware); });
    };
    hive.onCurrentDNS = [this](const std::vector<std::string>& hardware) {
      return wait<XPCSystemClient::DNSServers>("current", [this, hardware] { return saved_.onCurrentDNS(hardware); });
    };
  }
  StoppedHive(const StoppedHive&) = delete;
  StoppedHive& operator=(const StoppedHive&) = delete;

  // The hive runs again: its handlers are its own once more.
  void resume() {
    saved_.restore(hive_);
    for (auto& answer : std::exchange(waiting_, {})) answer();
  }
  // Requests that were failed by the time limit so far.
  int timedOut() const { return *timedOut_; }

 private:
  // The hive's own handlers, put back on resume.
  struct Handlers {
    explicit Handlers(const FakeHiveClient& hive)
        : onFirewallState(hive.onFirewallState), onFirewallEnable(hive.onFirewallEnable),
          onFirewallActivate(hive.onFirewallActivate), onFirewallDeactivate(hive.onFirewallDeactivate),
          onFlushDNS(hive.onFlushDNS), onResolveDNS(hive.onResolveDNS), onChangeDNS(hive.onChangeDNS),
          onCurrentDNS(hive.onCurrentDNS) {}
    void restore(FakeHiveClient& hive) const {
      hive.onFirewallState = onFirewallState;
      hive.onFirewallEnable = onFirewallEnable;
      hive.onFirewallActivate = onFirewallActivate;
      hive.onFirewallDeactivate = onFirewallDeactivate;
      hive.onFlushDNS = onFlushDNS;
      hive.onResolveDNS = onResolveDNS;
      hive.onChangeDNS = onChangeDNS;
      hive.onCurrentDNS = onCurrentDNS;
    }
    decltype(FakeHiveClient::onFirewallState) onFirewallState;
    decltype(FakeHiveClient::onFirewallEnable) onFirewallEnable;
    decltype(FakeHiveClient::onFirewallActivate) onFirewallActivate;
    decltype(FakeHiveClient::onFirewallDeactivate) onFirewallDeactivate;
    decltype(FakeHiveClient::onFlushDNS) onFlushDNS;
    decltype(FakeHiveClient::onResolveDNS) onResolveDNS;
    decltype(FakeHiveClient::onChangeDNS) onChangeDNS;
    decltype(FakeHiveClient::onCurrentDNS) onCurrentDNS;
  };

  template <typename T>
  FuturePtr<T> wait(const std::string& selector, std::function<FuturePtr<T>()> answer) {
    return Future<T>::make([&](const typename Future<T>::Complete& complete) {
      auto ended = std::make_shared<bool>(false);
      dispatch::Queue::main().asyncAfter(limit_, [ended, complete, selector, timedOut = timedOut_] {
        if (std::exchange(*ended, true)) return;
        ++*timedOut;
        complete(Error(XPCCommonClientError::proxy(HelperCallTimedOut{selector})));
      });
      waiting_.push_back([ended, complete, answer] {
        answer()->observe([ended, complete](const Result<T>& result) {
          if (!std::exchange(*ended, true)) complete(result);
        });
      });
    });
  }

  FakeHiveClient& hive_;
  const dispatch::Duration limit_;
  const Handlers saved_;
  std::vector<std::function<void()>> waiting_;
  std::shared_ptr<int> timedOut_ = std::make_shared<int>(0);
};

}  // namespace vessora::testing
