#include "vpn/kill_switch/kill_switch_presenter.h"

#include <algorithm>
#include <cstdio>

#include "intercomm/intercomm_services.h"
#include "platform/base/ip_address.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/kill_switch/kill_switch_error.h"
#include "vpn/kill_switch/kill_switch_rules.h"
#include "vpn/engine/main_queue_future.h"

namespace vessora {

namespace {

std::vector<std::pair<std::string, std::vector<std::string>>> onEveryDNSPort(const std::vector<std::string>& servers) {
  std::vector<std::pair<std::string, std::vector<std::string>>> changes;
  for (const auto& port : kill_switch::dnsHardwarePorts()) changes.emplace_back(port, servers);
  return changes;
}

std::optional<std::int64_t> hiveErrorCode(const Error& error) {
  const auto* firewall = error.as<FirewallError>();
  const auto* remote = firewall ? firewall->underlying.as<ipc::RemoteError>() : error.as<ipc::RemoteError>();
  if (!remote || remote->domain != intercomm::kHiveErrorDomain) return std::nullopt;
  return remote->code;
}

void print(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// Up, or OpenVPN bringing it back by itself (a tunnel's own `reconnect`):
// either way it needs its server, through the filter as while it is up.
bool needsItsServer(const VPNConnectionState& state) {
  return state.is(VPNConnectionState::Case::connected) || state.is(VPNConnectionState::Case::reconnect);
}

bool isSettingUp(const VPNConnectionState& state) {
  return state.is(VPNConnectionState::Case::prepare) || state.is(VPNConnectionState::Case::connecting);
}

// Before the session's first state the presenter counts the tunnel as
// down: a first `disconnected` changes nothing.
VPNConnectionState asHeard(const VPNConnectionState& state) {
  return state.is(VPNConnectionState::Case::initialize) ? VPNConnectionState::disconnected() : state;
}

std::vector<std::string> connectingRules(const TunnelService& service, const std::string& apiAddress) {
  return kill_switch::connectingRules(*service.remoteAddress, service.serverPorts, {apiAddress}, service.interface);
}

}  // namespace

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
  VESSORA_ASSERT_MAIN_QUEUE();
  std::shared_ptr<KillSwitchPresenter> presenter(new KillSwitchPresenter(std::move(client), std::move(environment)));
  presenter->client_->setDelegate(presenter);
  presenter->subscribe();
  return presenter;
}

void KillSwitchPresenter::subscribe() {
  std::weak_ptr<KillSwitchPresenter> weak = weak_from_this();
  if (environment_.killSwitchSetting) {
    // The setting may be saved, and so announced, on any thread.
    environment_.killSwitchSetting->subscribe([weak](const bool& enabled) {
      if (weak.expired()) return false;
      dispatch::Queue::main().async([weak, enabled] {
        auto self = weak.lock();
        if (!self || enabled == self->killSwitchEnabled_) return;
        self->setKillSwitchEnabled(enabled);
        self->evaluate();
      });
      return true;
    });
  }
  if (environment_.tunnel) {
    environment_.tunnel->subscribe([weak](const VPNConnectionState& state,
                                          const std::optional<TunnelService>& service) {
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
      if (!record && self->environment_.signInLapsed && self->environment_.signInLapsed()) return true;
      if (!record) {
        self->disable();
        self->liftedBySignOut_ = true;
      } else if (std::exchange(self->liftedBySignOut_, false) && self->lifted_ && self->killSwitchEnabled_) {
        // Signed in again after a sign-out lifted the filter: the switch is
        // still on, and holds again as it does after a start's sign-in.
        self->evaluate();
      }
      return true;
    });
  }
}

void KillSwitchPresenter::setKillSwitchEnabled(bool enabled) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (enabled != killSwitchEnabled_) ++generation_;
  killSwitchEnabled_ = enabled;
}

void KillSwitchPresenter::helperStateChanged(XPCClientState state) {
  if (state != XPCClientState::connected) return;
  dispatch::Queue::main().async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Once a person quits, a hive that answers lifts the filter, whatever
    // the user chose.
    if (self->quitting_) return self->liftOnce();
    // The hive came (back): what the user chose holds again at once, not
    // only after the next refresh; the filter it left must not be undone
    // in the meantime.
    self->setKillSwitchEnabled(self->storedOn());
    self->evaluate();
  });
}

void KillSwitchPresenter::commit(std::vector<Step> steps, std::function<void(const Result<bool>&)> done,
                                 bool evaluation) {
  auto next = std::make_shared<Commit>(Commit{++revision_, std::move(steps), std::move(done), evaluation});
  if (auto replaced = std::exchange(pending_, next); replaced && replaced->done) {
    replaced->done(Error(KillSwitchClientError::superseded));
  }
  if (!committing_) startPending();
}

void KillSwitchPresenter::startPending() {
  auto commit = std::exchange(pending_, nullptr);
  if (!commit) return;
  committing_ = true;
  runStep(commit, 0, true);
}

void KillSwitchPresenter::runStep(const std::shared_ptr<Commit>& commit, std::size_t index, bool last) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (commit->revision != revision_) return finishCommit(commit, Error(KillSwitchClientError::superseded));
  if (index == commit->steps.size()) return finishCommit(commit, last);
  commit->steps[index](*this)->observe([weak = weak_from_this(), commit, index](const Result<bool>& result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result) return self->finishCommit(commit, result);
    self->runStep(commit, index + 1, result.value());
  });
}

void KillSwitchPresenter::finishCommit(const std::shared_ptr<Commit>& commit, const Result<bool>& result) {
  committing_ = false;
  if (commit->done) commit->done(result);
  if (!result && unanswered(result.error())) awaitAnswer();
  startPending();
}

bool KillSwitchPresenter::unanswered(const Error& error) {
  const auto* failure = error.as<XPCCommonClientError>();
  return failure && failure->kind == XPCCommonClientError::Kind::proxy && failure->underlying &&
         failure->underlying->is<HelperCallTimedOut>();
}

void KillSwitchPresenter::awaitAnswer() {
  if (std::exchange(awaitingAnswer_, true)) return;
  askAgain();
}

void KillSwitchPresenter::askAgain() {
  auto firewall = client_->firewall();
  // A link that went down is its client's to look after: the hive's next
  // answer to it is reported as `connected`, which evaluates again.
  if (!firewall || firewall->state() != XPCClientState::connected) {
    awaitingAnswer_ = false;
    return;
  }
  onMainQueue(firewall->firewallState())->observe([weak = weak_from_this()](const Result<bool>& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!reply && unanswered(reply.error())) return self->askAgain();
    self->awaitingAnswer_ = false;
    // Any answer of the hive's own, a refusal too, says it is back.
    if (reply || reply.error().is<FirewallError>()) self->answeredAgain();
  });
}

void KillSwitchPresenter::answeredAgain() {
  // A commit under way had its request answered too and goes on.
  if (committing_ || pending_) return;
  print("KillSwitch: the hive answers again");
  if (quitting_) {
    liftOnce();
  } else if (lifted_) {
    disable();
  } else {
    evaluate();
  }
}

void KillSwitchPresenter::evaluate() {
  lifted_ = false;
  // Whatever the filter was, it is about to change until the hive says
  // it did.
  publishFilter(unconfirmed());
  const bool on = killSwitchEnabled_;
  const bool takeSnapshot = !isActivated_;
  if (on) isActivated_ = true;
  // What the filter, its rules and DNS are to be, decided now; the address
  // of the API host is the one part learnt on the way.
  auto address = std::make_shared<std::string>();
  std::vector<Step> steps = {
      [](KillSwitchPresenter& self) { return self.checkHelper(); },
      [](KillSwitchPresenter& self) {
        return self.readFirewallState()->map([](const FilterStatus&) { return true; });
      },
  };
  if (takeSnapshot) steps.push_back([](KillSwitchPresenter& self) { return self.snapshotDNS(); });
  steps.push_back([address](KillSwitchPresenter& self) { return self.resolveAPIHostInto(address); });
  if (!on) {
    // The filter goes off first, so nothing is held while its rules go.
    steps.push_back([](KillSwitchPresenter& self) { return self.applyFirewallStatus(false); });
    steps.push_back([](KillSwitchPresenter& self) { return self.unpinAPIHost(); });
    steps.push_back([](KillSwitchPresenter& self) { return self.deactivate(); });
    steps.push_back([](KillSwitchPresenter& self) { return self.flushDNS(); });
    steps.push_back([](KillSwitchPresenter& self) { return self.restoreDNS(); });
  } else {
    // Reached at the address the rules admit before the filter holds.
    steps.push_back([address](KillSwitchPresenter& self) { return self.pinAPIHost(*address); });
    // Never switched off on the way: enabled, the filter holds everything
    // until the new rules replace the old ones in one step.
    steps.push_back([](KillSwitchPresenter& self) { return self.applyFirewallStatus(true); });
    const auto service = environment_.tunnel ? environment_.tunnel->currentService() : std::nullopt;
    const auto state = connectionState();
    if (needsItsServer(state) && service && service->interface && service->remoteAddress) {
      const auto rules = kill_switch::activateRules(*service->interface, *service->remoteAddress);
      steps.push_back([rules](KillSwitchPresenter& self) { return self.activate(rules); });
      steps.push_back([](KillSwitchPresenter& self) { return self.flushDNS(); });
      steps.push_back([](KillSwitchPresenter& self) { return self.pinDNS(); });
    } else if (isSettingUp(state) && service && service->remoteAddress && !service->serverPorts.empty()) {
      steps.push_back([address, service = *service](KillSwitchPresenter& self) {
        return self.activate(connectingRules(service, *address));
      });
    } else {
      steps.push_back([address](KillSwitchPresenter& self) {
        return self.activate(kill_switch::disconnectedRules({*address}));
      });
    }
  }
  commit(
      std::move(steps),
      [weak = weak_from_this(), on](const Result<bool>& result) {
        if (auto self = weak.lock()) self->finishEvaluation(on, result);
      },
      true);
}

void KillSwitchPresenter::finishEvaluation(bool on, const Result<bool>& result) {
  print(result ? std::string("KillSwitch evaluation: ") + (on ? "on" : "off")
               : "KillSwitch evaluation failed: " + result.error().description());
  const bool superseded = !result && result.error().is(KillSwitchClientError::superseded);
  if (!superseded) {
    publishFilter(!result ? unconfirmed() : on ? KillSwitchFilter::closed : KillSwitchFilter::open);
  }
  if (isPrepared_) return;
  // The newer evaluation decides.
  if (superseded && pending_ && pending_->evaluation) return;
  // The stored switch's rules are not in place because the hive went away
  // (its client looks for it, or has not heard yet that it went: a request
  // failed on the link), or a check of its successor kept this evaluation's
  // requests out. Its next answer starts the evaluation that puts them
  // there, and the start goes on after it. A hive that answered and refused
  // them has nothing more to send.
  if (!result && storedOn() && (hiveAway() || (!hiveMissing() && !refusedByTheHive(result.error())))) {
    return awaitHive();
  }
  prepared();
}

void KillSwitchPresenter::prepared() {
  isPrepared_ = true;
  if (auto completion = std::exchange(prepareCompletion_, nullptr)) completion();
}

bool KillSwitchPresenter::storedOn() const { return environment_.storedKillSwitch && environment_.storedKillSwitch(); }

bool KillSwitchPresenter::hiveMissing() const {
  const auto firewall = client_->firewall();
  return !firewall || firewall->state() == XPCClientState::requireUpdate;
}

bool KillSwitchPresenter::refusedByTheHive(const Error& error) {
  return error.is<FirewallError>() || error.is(KillSwitchClientError::rejected);
}

bool KillSwitchPresenter::hiveAway() const {
  const auto firewall = client_->firewall();
  if (!firewall) return false;
  const auto state = firewall->state();
  return state == XPCClientState::interrupted || state == XPCClientState::invalid ||
         state == XPCClientState::undefined || state == XPCClientState::initializing;
}

void KillSwitchPresenter::awaitHive() {
  if (std::exchange(awaitingHive_, true)) return;
  dispatch::Queue::main().asyncAfter(dispatch::seconds(kHiveReturnWait), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->isPrepared_) return;
    // An evaluation still under way says so once its rules hold.
    self->publishFilter(self->unconfirmed());
    self->prepared();
  });
}

void KillSwitchPresenter::publishFilter(KillSwitchFilter filter) {
  if (!environment_.filter || environment_.filter->value() == filter) return;
  environment_.filter->emit(filter);
}

void KillSwitchPresenter::helperCheckEnded() {
  if (isPrepared_ || committing_ || pending_) return;
  const auto firewall = client_->firewall();
  const auto state = firewall ? firewall->state() : XPCClientState::undefined;
  // Connected, its report starts the evaluation; still on its way, its
  // own end will.
  if (state == XPCClientState::connected || state == XPCClientState::initializing ||
      state == XPCClientState::installing) {
    return;
  }
  finishEvaluation(storedOn(), Error(KillSwitchError::installHelper));
}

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
  return reply->map([](const bool& on) { return on ? FilterStatus::enabled : FilterStatus::disabled; })
      ->recover([] { return FilterStatus::undefined; })
      ->map([weak = weak_from_this()](const FilterStatus& status) {
        auto self = weak.lock();
        if (!self) return status;
        self->status_ = status;
        if (status != FilterStatus::undefined) self->mayBlock_ = status == FilterStatus::enabled;
        return status;
      });
}

FuturePtr<bool> KillSwitchPresenter::setFirewallEnabled(bool on) {
  delayedEnable_.reset();
  if (status_ == FilterStatus::undefined) {
    return Future<bool>::withError(intercomm::hiveError(intercomm::kHiveFilterStateUnknown));
  }
  if (status_ == (on ? FilterStatus::enabled : FilterStatus::disabled)) return Future<bool>::withValue(on);
  if (!client_->firewall()) return Future<bool>::withError(intercomm::hiveError(intercomm::kHiveNoClient));
  if (on) mayBlock_ = true;
  auto reply = onMainQueue(client_->enable(on));
  reply->observe([weak = weak_from_this(), on](const Result<bool>& result) {
    if (auto self = weak.lock()) self->updateStatus(on, result);
  });
  return reply;
}

void KillSwitchPresenter::updateStatus(bool on, const Result<bool>& reply) {
  const auto code = reply ? std::nullopt : hiveErrorCode(reply.error());
  const bool reached =
      reply || code == intercomm::kHiveFilterAlreadyEnabled || code == intercomm::kHiveFilterAlreadyDisabled;
  status_ = !reached ? FilterStatus::undefined : on ? FilterStatus::enabled : FilterStatus::disabled;
  if (reached) mayBlock_ = on;
}

FuturePtr<bool> KillSwitchPresenter::snapshotDNS() {
  auto reply = onMainQueue(client_->currentDNS(kill_switch::dnsHardwarePorts()));
  reply->observe([weak = weak_from_this()](const Result<XPCSystemClient::DNSServers>& result) {
    auto self = weak.lock();
    if (!self) return;
    if (!result) {
      self->defaultDNS_.reset();
      return;
    }
    auto servers = result.value();
    const auto& pinned = kill_switch::pinnedDNSServers();
    for (auto& [service, list] : servers) {
      std::erase_if(list, [&](const std::string& s) { return std::ranges::find(pinned, s) != pinned.end(); });
    }
    self->defaultDNS_ = std::move(servers);
  });
  return reply->map([](const XPCSystemClient::DNSServers&) { return true; });
}

FuturePtr<std::string> KillSwitchPresenter::resolveAPIHost() {
  if (!ipAddress_.empty()) return Future<std::string>::withValue(ipAddress_);
  if (!client_->system()) return Future<std::string>::withError(FutureError::emptyInitValue);
  return onMainQueue(client_->lookUp(apiHost()))
      ->map([weak = weak_from_this()](const std::string& address) {
        // Only a real answer is kept; anything else is asked again next time.
        if (auto self = weak.lock(); self && isIPAddress(address)) self->ipAddress_ = address;
        return address;
      })
      ->recover([] { return std::string(KillSwitchClient::kNoAnswerAddress); });
}

std::string KillSwitchPresenter::apiHost() const { return environment_.apiHost ? environment_.apiHost() : std::string(); }

FuturePtr<bool> KillSwitchPresenter::pinAPIHost(const std::string& address) {
  client_->pinHost(apiHost(), address);
  return Future<bool>::withValue(true);
}

FuturePtr<bool> KillSwitchPresenter::unpinAPIHost() {
  // With the switch off the name servers answer again: the host's address
  // follows them.
  client_->unpinHost(apiHost());
  return Future<bool>::withValue(true);
}

FuturePtr<bool> KillSwitchPresenter::resolveAPIHostInto(const std::shared_ptr<std::string>& address) {
  return resolveAPIHost()->map([address](const std::string& found) {
    *address = found;
    return true;
  });
}

FuturePtr<bool> KillSwitchPresenter::applyFirewallStatus(bool on) {
  // An unknown state is not acted on; the rules are still sent.
  if (status_ == FilterStatus::undefined) return Future<bool>::withValue(on);
  return setFirewallEnabled(on);
}

FuturePtr<bool> KillSwitchPresenter::deactivate() {
  auto firewall = client_->firewall();
  if (!firewall) return Future<bool>::withError(FutureError::emptyInitValue);
  auto reply = onMainQueue(firewall->firewallDeactivate());
  // With its rules gone the filter holds nothing back.
  reply->observe([weak = weak_from_this()](const Result<bool>& result) {
    if (auto self = weak.lock(); self && result) self->mayBlock_ = false;
  });
  return reply;
}

FuturePtr<bool> KillSwitchPresenter::activate(const std::vector<std::string>& rules) {
  if (status_ != FilterStatus::disabled) mayBlock_ = true;
  return onMainQueue(client_->activate(rules));
}

FuturePtr<bool> KillSwitchPresenter::changeDNSInTurn(
    std::vector<std::pair<std::string, std::vector<std::string>>> changes) {
  if (changes.empty()) return Future<bool>::withValue(true);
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
  if (!isPrepared_ || !isActivated_) {
    delayedEnable_ = false;
    return Future<bool>::withValue(false);
  }
  // A chain still waiting to switch the filter on must not undo this, nor
  // may the disconnect that follows a quit.
  ++generation_;
  lifted_ = true;
  // The filter goes off: a switch that is on no longer holds.
  publishFilter(unconfirmed());
  return Future<bool>::make([&](const Future<bool>::Complete& complete) {
    commit({[](KillSwitchPresenter& self) { return self.setFirewallEnabled(false); },
            [](KillSwitchPresenter& self) { return self.unpinAPIHost(); },
            [](KillSwitchPresenter& self) { return self.restoreDNS(); }},
           [weak = weak_from_this(), complete](const Result<bool>& result) {
             auto self = weak.lock();
             if (self && !(!result && result.error().is(KillSwitchClientError::superseded))) {
               self->publishFilter(result ? KillSwitchFilter::open : self->unconfirmed());
             }
             complete(result);
           });
  });
}

FuturePtr<bool> KillSwitchPresenter::liftForQuit() {
  // This run never put the filter on: nothing of it to lift.
  if (!isActivated_) return disable()->map([](const bool&) { return true; });
  return Future<bool>::make([&](const Future<bool>::Complete& complete) {
    quitting_ = true;
    quitLift_ = complete;
    liftOnce();
  });
}

void KillSwitchPresenter::liftOnce() {
  ++generation_;
  lifted_ = true;
  publishFilter(unconfirmed());
  auto off = std::make_shared<bool>(false);
  // The filter's state is read again first: after a lost hive the last one
  // known is no longer trusted, and nothing is switched off unknown.
  commit({[](KillSwitchPresenter& self) {
            return self.readFirewallState()->map([](const FilterStatus&) { return true; });
          },
          [off](KillSwitchPresenter& self) {
            return self.setFirewallEnabled(false)->map([off](const bool&) { return *off = true; });
          },
          [](KillSwitchPresenter& self) { return self.unpinAPIHost(); },
          [](KillSwitchPresenter& self) { return self.restoreDNS(); }},
         [weak = weak_from_this(), off](const Result<bool>& result) {
           auto self = weak.lock();
           if (!self) return;
           // Off also when the hive said it was off already.
           const bool lifted = *off || self->status_ == FilterStatus::disabled;
           if (lifted) self->publishFilter(KillSwitchFilter::open);
           if (!self->quitLift_) return;
           if (lifted) return std::exchange(self->quitLift_, nullptr)(true);
           // Another change came in between: the lift goes first.
           if (!result && result.error().is(KillSwitchClientError::superseded)) return self->liftOnce();
           // The hive went away, or its client has not heard yet that it
           // did: its return (helperStateChanged) lifts.
           if (!result && !self->hiveMissing() && !refusedByTheHive(result.error())) return;
           std::exchange(self->quitLift_, nullptr)(false);
         });
}

void KillSwitchPresenter::refresh() {
  if (!isPrepared_) return;
  if (delayedEnable_) {
    setKillSwitchEnabled(*std::exchange(delayedEnable_, std::nullopt));
    evaluate();
    return;
  }
  const bool stored = storedOn();
  if (stored == killSwitchEnabled_) return;
  setKillSwitchEnabled(stored);
  evaluate();
}

void KillSwitchPresenter::handleConnectionState(const VPNConnectionState& state,
                                                const std::optional<TunnelService>& service) {
  if (state == asHeard(environment_.tunnel->previousConnectionState())) return;
  ++generation_;
  if (!killSwitchEnabled_) return;
  switch (state.kind()) {
    case VPNConnectionState::Case::disconnecting:
    case VPNConnectionState::Case::prepare:
    case VPNConnectionState::Case::connecting:
      if (lifted_) {
        // Switched off by a sign-out or a quit: it stays off.
        if (!state.is(VPNConnectionState::Case::connecting)) {
          commit({[](KillSwitchPresenter& self) { return self.setFirewallEnabled(false); }}, nullptr);
        }
        return;
      }
      // The filter stays on while a tunnel is set up or taken down: an
      // application or hive that dies in between must not leave the machine
      // open. Taken down, what the filter holds already lets nothing else
      // out; set up, the new server gets through on its own ports.
      if (!state.is(VPNConnectionState::Case::disconnecting) && service && service->remoteAddress &&
          !service->isOpenVPNOverTCP && !service->serverPorts.empty()) {
        applyConnectingRules(*service);
      }
      return;
    case VPNConnectionState::Case::connected:
      if (!service || !service->interface || !service->remoteAddress || service->isOpenVPNOverTCP) return;
      afterDelay(3.0, [interface = *service->interface, address = *service->remoteAddress](KillSwitchPresenter& self) {
        self.applyConnectedRules(interface, address);
      });
      return;
    case VPNConnectionState::Case::disconnected:
      if (service && service->isOpenVPNOverTCP) return;
      afterDelay(10.0, [](KillSwitchPresenter& self) { self.applyDisconnectedRules(); });
      return;
    case VPNConnectionState::Case::error:
    case VPNConnectionState::Case::reconnect:
    case VPNConnectionState::Case::initialize:
      return;
  }
}

VPNConnectionState KillSwitchPresenter::connectionState() const {
  return environment_.tunnel ? asHeard(environment_.tunnel->connectionState()) : VPNConnectionState::disconnected();
}

void KillSwitchPresenter::afterDelay(double seconds, std::function<void(KillSwitchPresenter&)> chain) {
  dispatch::Queue::main().asyncAfter(
      dispatch::seconds(seconds), [weak = weak_from_this(), generation = generation_, chain = std::move(chain)] {
        auto self = weak.lock();
        if (self && self->generation_ == generation) chain(*self);
      });
}

void KillSwitchPresenter::applyConnectedRules(const std::string& interface, const std::string& remoteAddress) {
  const auto rules = kill_switch::activateRules(interface, remoteAddress);
  commit({[](KillSwitchPresenter& self) { return self.setFirewallEnabled(true); },
          [](KillSwitchPresenter& self) { return self.pinDNS(); },
          [rules](KillSwitchPresenter& self) { return self.activate(rules); }},
         [weak = weak_from_this()](const Result<bool>&) {
           // The resolver may still hold answers from before the tunnel.
           dispatch::Queue::main().asyncAfter(dispatch::seconds(5.0), [weak] {
             if (auto self = weak.lock()) self->flushDNS();
           });
         });
}

void KillSwitchPresenter::applyConnectingRules(const TunnelService& service) {
  auto address = std::make_shared<std::string>();
  commit({[](KillSwitchPresenter& self) { return self.setFirewallEnabled(true); },
          [address](KillSwitchPresenter& self) { return self.resolveAPIHostInto(address); },
          [address, service](KillSwitchPresenter& self) {
            return self.activate(connectingRules(service, *address));
          }},
         nullptr);
}

void KillSwitchPresenter::applyDisconnectedRules() {
  auto address = std::make_shared<std::string>();
  commit({[](KillSwitchPresenter& self) { return self.setFirewallEnabled(true); },
          [](KillSwitchPresenter& self) { return self.pinDNS(); },
          [address](KillSwitchPresenter& self) { return self.resolveAPIHostInto(address); },
          [address](KillSwitchPresenter& self) { return self.activate(kill_switch::disconnectedRules({*address})); },
          [](KillSwitchPresenter& self) { return self.flushDNS(); }},
         nullptr);
}

}  // namespace vessora
