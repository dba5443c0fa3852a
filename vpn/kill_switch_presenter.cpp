/*
 * Drives the packet filter and the DNS servers through the helper's client, as chains of futures
 * in which a failed step skips those after it. Setting and helper events lead to evaluate, which
 * reads the filter's state, switches it off, resolves the API host and then loads rules or
 * restores DNS. Tunnel events start shorter chains after a delay, and these are dropped if
 * generation_ has moved on meanwhile. status_ is the last known filter state; it has to be read
 * before a switch, because setFirewallEnabled fails while it is undefined.
 */
#include "vpn/kill_switch_presenter.h"

#include <algorithm>
#include <cstdio>

#include "intercomm/intercomm_services.h"
#include "platform/base/ip_address.h"
#include "platform/dispatch/queue.h"
#include "vpn/kill_switch_error.h"
#include "vpn/kill_switch_rules.h"
#include "vpn/main_queue_future.h"

namespace vessora {

namespace {

std::vector<std::pair<std::string, std::vector<std::string>>> onEveryDNSPort(const std::vector<std::string>& servers) {
  std::vector<std::pair<std::string, std::vector<std::string>>> changes;
  for (const auto& port : kill_switch::dnsHardwarePorts()) changes.emplace_back(port, servers);
  return changes;
}

// The hive's code may sit in the error itself or inside a FirewallError. Errors of another domain
// give nullopt, so an equal number from elsewhere is not taken for a hive code.
std::optional<std::int64_t> hiveErrorCode(const Error& error) {
  const auto* firewall = error.as<FirewallError>();
  const auto* remote = firewall ? firewall->underlying.as<ipc::RemoteError>() : error.as<ipc::RemoteError>();
  if (!remote || remote->domain != intercomm::kHiveErrorDomain) return std::nullopt;
  return remote->code;
}

void print(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

}  // namespace

// Turns a function on the presenter into a chain step that holds the presenter weakly. A pending
// reply therefore does not keep it alive, and a chain that outlives it ends with the unowned
// error. T is the previous step's value type and has to be spelled out; the value type of the
// future returned is deduced from f.
template <typename T, typename F>
auto KillSwitchPresenter::step(F f) {
  using Produced = std::invoke_result_t<F&, KillSwitchPresenter&, const T&>;
  using U = typename Produced::element_type::Value;
  return [weak = weak_from_this(), f = std::move(f)](const T& value) mutable -> FuturePtr<U> {
    auto self = weak.lock();
    if (!self) return Future<U>::withError(KillSwitchClientError::unowned);
    return f(*self, value);
  };
}

KillSwitchPresenter::KillSwitchPresenter(std::shared_ptr<KillSwitchClient> client, Environment environment)
    : client_(std::move(client)), environment_(std::move(environment)) {}

std::shared_ptr<KillSwitchPresenter> KillSwitchPresenter::make(std::shared_ptr<KillSwitchClient> client,
                                                               Environment environment) {
  std::shared_ptr<KillSwitchPresenter> presenter(new KillSwitchPresenter(std::move(client), std::move(environment)));
  // The delegate and the subscriptions need weak_from_this, which is empty until a shared_ptr owns
  // the object, so they are set up here and not in the constructor.
  presenter->client_->setDelegate(presenter);
  presenter->subscribe();
  return presenter;
}

// Sources the environment leaves null are skipped. Each callback holds the presenter weakly and
// returns false once it is gone.
void KillSwitchPresenter::subscribe() {
  std::weak_ptr<KillSwitchPresenter> weak = weak_from_this();
  if (environment_.killSwitchSetting) {
    environment_.killSwitchSetting->subscribe([weak](const bool& enabled) {
      auto self = weak.lock();
      if (!self) return false;
      // A repeated value starts no second evaluation. After a reconnect, helperStateChanged has
      // put the flag back to false, so a true emitted again does count as a change.
      if (enabled != self->killSwitchEnabled_) {
        self->setKillSwitchEnabled(enabled);
        self->evaluate();
      }
      return true;
    });
  }
  if (environment_.tunnel) {
    environment_.tunnel->subscribe([weak](const TunnelState& state, const std::optional<TunnelService>& service) {
      auto self = weak.lock();
      if (!self) return false;
      self->handleConnectionState(state, service);
      return true;
    });
  }
  if (environment_.session) {
    environment_.session->subscribe([weak](const std::optional<SessionRecord>& record) {
      auto self = weak.lock();
      if (!self) return false;
      if (!record) self->disable();
      return true;
    });
  }
}

void KillSwitchPresenter::setKillSwitchEnabled(bool enabled) {
  // Delayed chains scheduled under the old value become stale here; setting the same value again
  // leaves them valid.
  if (enabled != killSwitchEnabled_) ++generation_;
  killSwitchEnabled_ = enabled;
}

void KillSwitchPresenter::helperStateChanged(XPCClientState state) {
  if (state != XPCClientState::connected) return;
  // The presenter's state is changed on the main queue, so the reaction is queued whatever thread
  // reports the state. The evaluation starts from off; the setting returns with a later emission
  // or refresh.
  dispatch::Queue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->setKillSwitchEnabled(false);
    self->evaluate();
  });
}

void KillSwitchPresenter::evaluate() {
  // Once activated, the system may hold the pinned servers, and a new snapshot would replace the
  // user's own servers with emptied lists. The flag is read before it is set below, so the first
  // evaluation with the setting on still takes a snapshot.
  const bool takeSnapshot = !isActivated_;
  // The state is read first because the switch depends on status_. The filter is then off while
  // the DNS snapshot is taken and the API host is looked up.
  auto chain = checkHelper()
                   ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.readFirewallState(); }))
                   ->flatMap(step<FilterStatus>(
                       [](KillSwitchPresenter& self, const FilterStatus&) { return self.setFirewallEnabled(false); }));
  if (takeSnapshot) {
    chain = chain->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.snapshotDNS(); }));
  }
  // Set without waiting for the chain's outcome: it tells that an evaluation with the setting on
  // was started, not that its rules were loaded.
  if (killSwitchEnabled_) isActivated_ = true;
  chain->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.resolveAPIHost(); }))
      ->flatMap(step<std::string>(
          [](KillSwitchPresenter& self, const std::string&) { return self.applyFirewallStatus(); }))
      ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool& on) { return self.applyConnectionState(on); }))
      ->observe([weak = weak_from_this()](const Result<bool>& result) {
        if (auto self = weak.lock()) self->finishEvaluation(result);
      });
}

void KillSwitchPresenter::finishEvaluation(const Result<bool>& result) {
  print(result ? std::string("KillSwitch evaluation: ") + (result.value() ? "on" : "off")
               : "KillSwitch evaluation failed: " + result.error().description());
  // A failed evaluation also counts as prepared, so whoever waits for the completion is not held
  // up by a missing helper. The completion is cleared before it is called and so runs once.
  if (isPrepared_) return;
  isPrepared_ = true;
  if (auto completion = std::exchange(prepareCompletion_, nullptr)) completion();
}

// Anything but a connected helper ends the evaluation with an error. An outdated one is also asked
// to be installed; the connected state reported later starts a new evaluation.
FuturePtr<bool> KillSwitchPresenter::checkHelper() {
  auto firewall = client_->firewall();
  if (firewall && firewall->state() == XPCClientState::connected) return Future<bool>::withValue(true);
  if (firewall && firewall->state() == XPCClientState::requireUpdate && environment_.installHelper) {
    environment_.installHelper();
  }
  return Future<bool>::withError(KillSwitchError::installHelper);
}

FuturePtr<KillSwitchPresenter::FilterStatus> KillSwitchPresenter::readFirewallState() {
  auto firewall = client_->firewall();
  auto reply = firewall ? onMainQueue(firewall->firewallState())
                        : Future<bool>::withError(intercomm::hiveError(intercomm::kHiveNoClient));
  // A failed read becomes undefined instead of an error, so status_ is updated in that case too.
  // The error then comes from setFirewallEnabled, the next step in evaluate.
  return reply->map([](const bool& on) { return on ? FilterStatus::enabled : FilterStatus::disabled; })
      ->recover([] { return FilterStatus::undefined; })
      ->map([weak = weak_from_this()](const FilterStatus& status) {
        if (auto self = weak.lock()) self->status_ = status;
        return status;
      });
}

FuturePtr<bool> KillSwitchPresenter::setFirewallEnabled(bool on) {
  // A direct switch replaces the value that disable left for a later refresh.
  delayedEnable_.reset();
  if (status_ == FilterStatus::undefined) {
    return Future<bool>::withError(intercomm::hiveError(intercomm::kHiveFilterStateUnknown));
  }
  // No request is sent when the filter is already as wanted. The value is then the wanted state,
  // so false for off, whereas a sent request yields the hive's own answer.
  if (status_ == (on ? FilterStatus::enabled : FilterStatus::disabled)) return Future<bool>::withValue(on);
  if (!client_->firewall()) return Future<bool>::withError(intercomm::hiveError(intercomm::kHiveNoClient));
  auto reply = onMainQueue(client_->enable(on));
  reply->observe([weak = weak_from_this(), on](const Result<bool>& result) {
    if (auto self = weak.lock()) self->updateStatus(on, result);
  });
  return reply;
}

// Being told that the filter was already switched counts as success: asking for on and getting
// kHiveFilterAlreadyEnabled leaves status_ enabled. Other errors make it undefined, which blocks
// further switches until the state is read again. The reply passed to the caller keeps its error
// either way.
void KillSwitchPresenter::updateStatus(bool on, const Result<bool>& reply) {
  const auto code = reply ? std::nullopt : hiveErrorCode(reply.error());
  const bool reached =
      reply || code == intercomm::kHiveFilterAlreadyEnabled || code == intercomm::kHiveFilterAlreadyDisabled;
  status_ = !reached ? FilterStatus::undefined : on ? FilterStatus::enabled : FilterStatus::disabled;
}

FuturePtr<bool> KillSwitchPresenter::snapshotDNS() {
  auto reply = onMainQueue(client_->currentDNS(kill_switch::dnsHardwarePorts()));
  reply->observe([weak = weak_from_this()](const Result<XPCSystemClient::DNSServers>& result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result) {
      // Without a snapshot restoreDNS clears the manual servers instead of putting back outdated
      // ones.
      self->defaultDNS_.reset();
      return;
    }
    auto servers = result.value();
    const auto& pinned = kill_switch::pinnedDNSServers();
    for (auto& [service, list] : servers) {
      // Pinned servers are dropped so that a restore does not bring them back as the user's. A
      // service listing a router address and one pinned server keeps the router address; one
      // listing just pinned servers keeps an empty list, which changeDNSInTurn replaces with
      // emptyDNSServers.
      std::erase_if(list, [&](const std::string& s) { return std::ranges::find(pinned, s) != pinned.end(); });
    }
    self->defaultDNS_ = std::move(servers);
  });
  return reply->map([](const XPCSystemClient::DNSServers&) { return true; });
}

FuturePtr<std::string> KillSwitchPresenter::resolveAPIHost() {
  // A numeric address, once kept, answers later calls without asking the hive.
  if (!ipAddress_.empty()) return Future<std::string>::withValue(ipAddress_);
  if (!client_->system()) return Future<std::string>::withError(FutureError::emptyInitValue);
  const std::string host = environment_.apiHost ? environment_.apiHost() : std::string();
  return onMainQueue(client_->resolveDNS(host))->map([weak = weak_from_this()](const std::string& address) {
    // An empty answer is not kept, so the next chain asks again.
    if (auto self = weak.lock(); self && isIPAddress(address)) self->ipAddress_ = address;
    // An answer that is not numeric is still passed on, and disconnectedRules leaves it out.
    return address;
  });
}

// Yields whether the filter is to be on, the value by which applyConnectionState chooses between
// loading rules and restoring DNS.
FuturePtr<bool> KillSwitchPresenter::applyFirewallStatus() {
  switch (status_) {
    case FilterStatus::disabled:
      return killSwitchEnabled_ ? setFirewallEnabled(true) : Future<bool>::withValue(false);
    case FilterStatus::enabled:
      if (killSwitchEnabled_) return Future<bool>::withValue(true);
      // A true answer means the switch-off succeeded, so it is negated into false, the filter not
      // being on.
      return setFirewallEnabled(false)->map([](const bool& off) { return !off; });
    case FilterStatus::undefined:
      break;
  }
  // With the state unknown no switch is tried, and the setting alone decides the next step.
  return Future<bool>::withValue(killSwitchEnabled_);
}

FuturePtr<bool> KillSwitchPresenter::applyConnectionState(bool on) {
  if (!on) {
    auto firewall = client_->firewall();
    if (!firewall) return Future<bool>::withError(FutureError::emptyInitValue);
    return onMainQueue(firewall->firewallDeactivate())
        ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.flushDNS(); }))
        ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.restoreDNS(); }));
  }
  const auto service = environment_.tunnel ? environment_.tunnel->currentService() : std::nullopt;
  // The connected phase is not enough: without an interface and a server address there is nothing
  // to allow, so the closed set with the API address is loaded instead.
  if (connectionState_.phase == TunnelState::Phase::connected && service && service->interface &&
      service->remoteAddress) {
    return activate(kill_switch::activateRules(*service->interface, *service->remoteAddress))
        ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.flushDNS(); }))
        ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.pinDNS(); }));
  }
  return resolveAPIHost()->flatMap(step<std::string>([](KillSwitchPresenter& self, const std::string& address) {
    return self.activate(kill_switch::disconnectedRules({address}));
  }));
}

FuturePtr<bool> KillSwitchPresenter::activate(const std::vector<std::string>& rules) {
  return onMainQueue(client_->activate(rules));
}

// Sends one change per call and hands the rest to a step that runs after the reply. With Wi-Fi and
// Ethernet, the Wi-Fi change goes out first, its reply starts a second call holding Ethernet, and
// that reply is the result. A failure leaves the remaining services unchanged; an empty list
// succeeds without a system client.
FuturePtr<bool> KillSwitchPresenter::changeDNSInTurn(
    std::vector<std::pair<std::string, std::vector<std::string>>> changes) {
  if (changes.empty()) return Future<bool>::withValue(true);
  // The entry is moved out before the erase, which would destroy it.
  auto [service, servers] = std::move(changes.front());
  changes.erase(changes.begin());
  if (!client_->system()) return Future<bool>::withError(FutureError::emptyInitValue);
  auto reply = onMainQueue(client_->changeDNS(servers.empty() ? kill_switch::emptyDNSServers() : servers, service));
  if (changes.empty()) return reply;
  return reply->flatMap(step<bool>([changes = std::move(changes)](KillSwitchPresenter& self, const bool&) {
    return self.changeDNSInTurn(changes);
  }));
}

FuturePtr<bool> KillSwitchPresenter::pinDNS() {
  return changeDNSInTurn(onEveryDNSPort(kill_switch::pinnedDNSServers()));
}

FuturePtr<bool> KillSwitchPresenter::clearDNS() {
  return changeDNSInTurn(onEveryDNSPort(kill_switch::emptyDNSServers()));
}

// No snapshot and an empty snapshot differ: the first clears the manual servers on the known
// ports, the second changes nothing. The snapshot is copied, so it can be restored again.
FuturePtr<bool> KillSwitchPresenter::restoreDNS() {
  if (!defaultDNS_) return clearDNS();
  return changeDNSInTurn({defaultDNS_->begin(), defaultDNS_->end()});
}

FuturePtr<bool> KillSwitchPresenter::flushDNS() {
  auto system = client_->system();
  if (!system) return Future<bool>::withError(FutureError::emptyInitValue);
  return onMainQueue(system->flushDNS());
}

FuturePtr<bool> KillSwitchPresenter::disable() {
  // With nothing activated yet there is no filter or DNS change to undo, so the wish is kept for
  // refresh to carry out.
  if (!isPrepared_ || !isActivated_) {
    delayedEnable_ = false;
    return Future<bool>::withValue(false);
  }
  // A chain still waiting to switch the filter on must not undo this.
  ++generation_;
  return setFirewallEnabled(false)->flatMap(
      step<bool>([](KillSwitchPresenter& self, const bool&) { return self.restoreDNS(); }));
}

void KillSwitchPresenter::refresh() {
  if (!isPrepared_) return;
  // This tests that a value is waiting, not that it is true; disable leaves false here. Taking it
  // out first makes it apply once.
  if (delayedEnable_) {
    setKillSwitchEnabled(*std::exchange(delayedEnable_, std::nullopt));
    evaluate();
    return;
  }
  const bool stored = environment_.storedKillSwitch && environment_.storedKillSwitch();
  if (stored == killSwitchEnabled_) return;
  setKillSwitchEnabled(stored);
  evaluate();
}

void KillSwitchPresenter::handleConnectionState(const TunnelState& state, const std::optional<TunnelService>& service) {
  // A repeated state must not reach the increment below, which would cancel the delayed chain
  // already waiting for that state.
  if (state == connectionState_) return;
  connectionState_ = state;
  ++generation_;
  if (!killSwitchEnabled_) return;
  switch (state.phase) {
    case TunnelState::Phase::disconnecting:
    case TunnelState::Phase::prepare:
      // The filter is opened at once, with no delay; the outcome reaches status_ through
      // updateStatus.
      setFirewallEnabled(false);
      return;
    case TunnelState::Phase::connected:
      if (!service || !service->interface || !service->remoteAddress || service->isOpenVPNOverTCP) return;
      // The interface and address are copied because service is a reference from the callback and
      // the chain runs three seconds later.
      afterDelay(3.0, [interface = *service->interface, address = *service->remoteAddress](KillSwitchPresenter& self) {
        self.applyConnectedRules(interface, address);
      });
      return;
    case TunnelState::Phase::disconnected:
      if (service && service->isOpenVPNOverTCP) return;
      // If the tunnel starts connecting again after four seconds, generation_ has changed by the
      // tenth and the closed rules are not loaded.
      afterDelay(10.0, [](KillSwitchPresenter& self) { self.applyDisconnectedRules(); });
      return;
    // These phases send no request, but arriving in them has already cancelled a waiting chain.
    case TunnelState::Phase::error:
    case TunnelState::Phase::reconnect:
    case TunnelState::Phase::initialize:
    case TunnelState::Phase::connecting:
      return;
  }
}

void KillSwitchPresenter::afterDelay(double seconds, std::function<void(KillSwitchPresenter&)> chain) {
  dispatch::Queue::main().asyncAfter(
      dispatch::seconds(seconds), [weak = weak_from_this(), generation = generation_, chain = std::move(chain)] {
        auto self = weak.lock();
        // The check is made once, as the delay ends; a chain that has started is not stopped by
        // later changes of generation_.
        if (self && self->generation_ == generation) chain(*self);
      });
}

void KillSwitchPresenter::applyConnectedRules(const std::string& interface, const std::string& remoteAddress) {
  setFirewallEnabled(true)
      ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.pinDNS(); }))
      ->flatMap(step<bool>([interface, remoteAddress](KillSwitchPresenter& self, const bool&) {
        return self.activate(kill_switch::activateRules(interface, remoteAddress));
      }))
      ->observe([weak = weak_from_this()](const Result<bool>&) {
        // The resolver may still hold answers from before the tunnel.
        dispatch::Queue::main().asyncAfter(dispatch::seconds(5.0), [weak] {
          if (auto self = weak.lock()) self->flushDNS();
        });
      });
}

// Pins DNS before the API host is looked up, since the rules need its address. Unlike in
// applyConnectedRules, the flush is a step of the chain: it follows at once and is skipped when an
// earlier step fails.
void KillSwitchPresenter::applyDisconnectedRules() {
  setFirewallEnabled(true)
      ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.pinDNS(); }))
      ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.resolveAPIHost(); }))
      ->flatMap(step<std::string>([](KillSwitchPresenter& self, const std::string& address) {
        return self.activate(kill_switch::disconnectedRules({address}));
      }))
      ->flatMap(step<bool>([](KillSwitchPresenter& self, const bool&) { return self.flushDNS(); }));
}

}  // namespace vessora
