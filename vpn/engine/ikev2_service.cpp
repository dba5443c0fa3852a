#include "vpn/engine/ikev2_service.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <regex>
#include <string_view>

#include "foundation/logging/comet.h"
#include "foundation/support/keychain_storage.h"
#include "platform/base/uuid.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/helper_link/hive_client_protocols.h"
#include "vpn/engine/hive_tunnel_driver.h"
#include "vpn/engine/vpn_state_log.h"

namespace vessora {
namespace {

using Case = VPNConnectionState::Case;

// Whether a change from `previous` to `next` is one the service reports.
bool counts(const VPNConnectionState& previous, const VPNConnectionState& next) {
  if (previous == next) return false;
  if (next.is(Case::error)) return true;
  const auto is = [&](std::initializer_list<Case> cases) {
    return std::any_of(cases.begin(), cases.end(), [&](Case c) { return next.is(c); });
  };
  switch (previous.kind()) {
    case Case::initialize: return is({Case::connected, Case::disconnected});
    case Case::disconnected: return is({Case::prepare});
    case Case::prepare: return is({Case::connecting, Case::connected, Case::disconnected});
    case Case::connecting: return is({Case::connected, Case::disconnecting, Case::disconnected});
    case Case::connected: return is({Case::disconnecting, Case::disconnected});
    case Case::disconnecting: return is({Case::disconnected});
    // A failure ends in `disconnected`, from where the next connect starts;
    // a start given up before its tunnel began ends there too.
    case Case::error: return is({Case::prepare, Case::disconnected});
    case Case::reconnect: return false;
  }
  return false;
}

// The last "ipsecN: " on the first listing line that has one. A pattern
// with a leading wildcard would walk the whole listing once per character.
std::optional<std::string> ipsecInterface(std::string_view listing) {
  for (std::size_t start = 0; start < listing.size();) {
    const auto end = std::min(listing.find('\n', start), listing.size());
    const auto line = listing.substr(start, end - start);
    std::optional<std::string> last;
    for (auto at = line.find("ipsec"); at != std::string_view::npos; at = line.find("ipsec", at + 1)) {
      auto digits = at + 5;
      while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
      if (digits > at + 5 && line.substr(digits, 2) == ": ") last = std::string(line.substr(at, digits - at));
    }
    if (last) return last;
    start = end + 1;
  }
  return std::nullopt;
}

// The interface the next tunnel will get: one past the highest found.
std::string predictedInterface(const std::optional<std::string>& found) {
  if (!found) return "ipsec0";
  static const std::regex kNumbered(R"(ipsec([\d]+))");
  std::smatch match;
  if (std::regex_match(*found, match, kNumbered)) return "ipsec" + std::to_string(std::stoll(match[1].str()) + 1);
  return *found;
}

const char* statusText(netext::VPNStatus status) {
  switch (status) {
    case netext::VPNStatus::invalid: return "invalid";
    case netext::VPNStatus::disconnected: return "disconnected";
    case netext::VPNStatus::connecting: return "connecting";
    case netext::VPNStatus::connected: return "connected";
    case netext::VPNStatus::reasserting: return "reasserting";
    case netext::VPNStatus::disconnecting: return "disconnecting";
  }
  return "unknown";
}

// The profile the service saves, its password by `reference`.
netext::VPNProfile profileFor(const VPNConfiguration::IKEv2& configuration, std::optional<Data> reference) {
  netext::IKEv2Protocol protocol;
  protocol.username = configuration.spot.username;
  protocol.serverAddress = configuration.spot.dialedAddress();
  // Dialed by address, the server still proves the name it is known by.
  const auto& identifier = configuration.remoteIdentifier;
  protocol.remoteIdentifier = identifier && !identifier->empty() ? *identifier : configuration.spot.server;
  protocol.passwordReference = std::move(reference);
  protocol.useExtendedAuthentication = true;
  protocol.disconnectOnSleep = false;
  return {protocol, configuration.spot.server, true};
}

}  // namespace

std::shared_ptr<IKEv2Service> IKEv2Service::make(std::shared_ptr<netext::VPNManager> manager,
                                                 std::shared_ptr<KeychainStorage> keychain,
                                                 std::shared_ptr<XPCSystemClient> hive,
                                                 std::shared_ptr<VPNComet> logger) {
  return std::make_shared<IKEv2Service>(Private{}, std::move(manager), std::move(keychain), std::move(hive),
                                        std::move(logger));
}

IKEv2Service::IKEv2Service(Private, std::shared_ptr<netext::VPNManager> manager,
                           std::shared_ptr<KeychainStorage> keychain, std::shared_ptr<XPCSystemClient> hive,
                           std::shared_ptr<VPNComet> logger)
    : manager_(std::move(manager)), keychain_(std::move(keychain)), hive_(std::move(hive)), logger_(std::move(logger)),
      id_(UUID().string()) {}

IKEv2Service::~IKEv2Service() { removeObservers(); }

bool IKEv2Service::connect(const VPNConfiguration& configuration) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!state_.is(Case::disconnected) && !state_.is(Case::error)) {
    setState(VPNConnectionState::error(VPNError::of(VPNError::Kind::notDisconnected)));
    return false;
  }
  configuration_.reset();
  const auto* ikev2 = configuration.ikev2();
  if (ikev2 == nullptr) {
    fail(VPNError::of(VPNError::Kind::unsupportedConfiguration));
    return false;
  }
  configuration_ = configuration;
  remoteAddress_ = ikev2->spot.serverIp;
  ++attempt_;
  readyAhead(*ikev2);
  startSequence();
  return false;
}

void IKEv2Service::readyAhead(const VPNConfiguration::IKEv2& configuration) {
  // The save readies the tunnel for the start a set moment later, but on a
  // busy machine the IKE daemon's start outlasts that moment. With the
  // password stored already the saved profile is known now, so its daemon
  // starts beside the interface lookup; the save then finds it readied. The
  // keychain's answer stands for the save and for the driver as well: it is
  // asked once. Asked here, before the lookup, the helper starts the daemon
  // at once: a request of its kind waits only for the reads asked before it.
  auto stored = keychain_->getWithReference(kPasswordKey);
  storedReference_.reset();
  if (!stored || stored->text != configuration.spot.password) return;
  storedReference_ = stored->reference;
  manager_->prepare(profileFor(configuration, std::move(stored->reference)), stored->text);
}

void IKEv2Service::startSequence() {
  // Held weakly and replaced at every start, so an earlier start's
  // observers cannot act twice or keep the service alive.
  removeObservers();
  auto& center = dispatch::NotificationCenter::defaultCenter();
  const std::weak_ptr<IKEv2Service> weak = weak_from_this();
  configurationObserver_ =
      center.addObserver(netext::kVPNConfigurationChange, manager_.get(), &dispatch::Queue::main(), [weak](const auto&) {
        if (auto self = weak.lock()) self->configurationChanged();
      });
  statusObserver_ = center.addObserver(netext::kVPNStatusDidChange, manager_->connection().get(),
                                       &dispatch::Queue::main(), [weak](const dispatch::Notification& notification) {
                                         auto self = weak.lock();
                                         auto connection = std::static_pointer_cast<netext::VPNConnection>(notification.object);
                                         if (!self || !connection) return;
                                         const auto announced = notification.userInfo.find(netext::kVPNStatusKey);
                                         self->statusChanged(announced != notification.userInfo.end()
                                                                 ? std::any_cast<netext::VPNStatus>(announced->second)
                                                                 : connection->status());
                                       });
  connectRequired_ = true;
  predicted_ = false;
  afterPrediction_.clear();
  lookupInterface([self = shared_from_this(), attempt = attempt_](std::optional<std::string> found) {
    if (attempt != self->attempt_) return;
    self->interface_ = predictedInterface(found);
    std::cout << "interface: " << *self->interface_ << std::endl;
    self->setState(VPNConnectionState::prepare());
    self->predicted_ = true;
    for (const auto& step : std::exchange(self->afterPrediction_, {})) step();
  });
  // The profile is loaded and saved while the helper lists the interfaces,
  // so the set wait before the start runs beside that listing, not after
  // it. What the profile steps conclude, a failure or the start, waits for
  // the prediction: the states still go through `prepare` first.
  manager_->loadFromPreferences([self = shared_from_this(), attempt = attempt_](std::optional<Error> error) {
    if (attempt == self->attempt_) self->profileStep(error, true);
  });
}

void IKEv2Service::afterPrediction(std::function<void()> step) {
  if (predicted_) return step();
  afterPrediction_.push_back(std::move(step));
}

void IKEv2Service::profileStep(const std::optional<Error>& loadError, bool setUp) {
  const auto failing = [this](VPNError::Kind kind) {
    afterPrediction([self = shared_from_this(), kind] { self->fail(VPNError::of(kind)); });
  };
  if (loadError) {
    if (logger_) logger_->vpnError("LOAD CONFIGURATION", *loadError);
    return failing(VPNError::Kind::loadConfiguration);
  }
  const auto* ikev2 = configuration_ ? configuration_->ikev2() : nullptr;
  if (ikev2 == nullptr) return failing(VPNError::Kind::emptyConfiguration);
  if (setUp) return saveProfile(*ikev2);
  afterPrediction([self = shared_from_this()] { self->startTunnel(); });
}

void IKEv2Service::saveProfile(const VPNConfiguration::IKEv2& configuration) {
  // The password the connect found stored, by its reference; else it is
  // stored now, and a store (which may make a new item) is read back for
  // its reference.
  auto reference = std::exchange(storedReference_, std::nullopt);
  if (!reference) {
    keychain_->set(configuration.spot.password, kPasswordKey);
    reference = keychain_->getData(kPasswordKey, true);
  }
  manager_->setProfile(profileFor(configuration, std::move(reference)));
  manager_->saveToPreferences([self = shared_from_this(), attempt = attempt_](std::optional<Error> error) {
    if (!error || attempt != self->attempt_) return;  // the configuration-change notice carries on
    if (self->logger_) self->logger_->vpnError("SAVE CONFIGURATION", *error);
    self->afterPrediction([self] { self->fail(VPNError::of(VPNError::Kind::saveConfiguration)); });
  });
}

void IKEv2Service::configurationChanged() {
  if (!connectRequired_ || !configuration_) return;
  connectRequired_ = false;
  // The saved profile is read back twice before the start, as the system
  // needs a moment before a fresh profile can be started.
  dispatch::Queue::main().asyncAfter(dispatch::seconds(0.1), [weak = weak_from_this(), attempt = attempt_] {
    auto self = weak.lock();
    if (!self || attempt != self->attempt_) return;
    self->manager_->loadFromPreferences([self, attempt](std::optional<Error>) {
      self->manager_->loadFromPreferences([self, attempt](std::optional<Error> error) {
        if (attempt == self->attempt_) self->profileStep(error, false);
      });
    });
  });
}

void IKEv2Service::startTunnel() {
  auto started = manager_->connection()->startVPNTunnel();
  if (started.isSuccess()) {
    std::cout << "status: " << statusText(manager_->connection()->status()) << std::endl;
    return;
  }
  if (logger_) logger_->vpnError("IKEv2", started.error());
  std::cout << "Error starting VPN Connection " << started.error().description() << std::endl;
  fail(VPNError::extended(started.error()));
}

void IKEv2Service::statusChanged(netext::VPNStatus status) {
  switch (status) {
    case netext::VPNStatus::invalid:
    case netext::VPNStatus::reasserting: return;
    case netext::VPNStatus::disconnected: return tunnelDown();
    case netext::VPNStatus::connecting: return setState(VPNConnectionState::connecting());
    case netext::VPNStatus::connected:
      // The predicted name stands once made: asking the helper again would
      // only delay the connected state.
      if (interface_) return setState(VPNConnectionState::connected());
      return lookupInterface([self = shared_from_this()](std::optional<std::string> found) {
        if (found && !self->interface_) {
          self->interface_ = found;
          std::cout << "interface: " << *found << std::endl;
        }
        self->setState(VPNConnectionState::connected());
      });
    case netext::VPNStatus::disconnecting:
      interface_.reset();
      // A drop while connecting is logged here and again by the state change:
      // analytics count both.
      if (auto parameters = eventParameters(); parameters && state_.is(Case::connecting)) {
        logger_->vpnEvent("statistic.ErrorConnectExecute", parameters, std::nullopt);
      }
      if (!state_.is(Case::disconnecting)) setState(VPNConnectionState::disconnecting(false));
      return;
  }
}

void IKEv2Service::lookupInterface(std::function<void(std::optional<std::string>)> found) {
  auto deliver = [found = std::move(found)](const std::string& listing) {
    dispatch::Queue::main().async([found, name = ipsecInterface(listing)] { found(name); });
  };
  if (!hive_) return deliver("");
  hive_->ifconfig()->observe([deliver](const Result<std::string>& listing) {
    deliver(listing.isSuccess() ? listing.value() : std::string());
  });
}

void IKEv2Service::fail(VPNError error) {
  setState(VPNConnectionState::error(std::move(error)));
  setState(VPNConnectionState::disconnected());
}

void IKEv2Service::tunnelDown() {
  // A tunnel that failed says so before it is down; one the server closed or
  // stopped answering simply went down.
  if (const auto error = manager_->connection()->lastDisconnectError()) {
    const auto* down = error->as<IKEv2DownError>();
    if (down == nullptr || down->reason != IKEv2DownReason::dropped) {
      const bool refused = down != nullptr && down->reason == IKEv2DownReason::authenticationFailed;
      if (logger_) logger_->vpnError("IKEv2", *error);
      return fail(refused ? VPNError::of(VPNError::Kind::authFailed) : VPNError::extended(*error));
    }
  }
  setState(VPNConnectionState::disconnected());
}

bool IKEv2Service::disconnect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto status = manager_->connection()->status();
  if (status != netext::VPNStatus::connecting && status != netext::VPNStatus::connected &&
      status != netext::VPNStatus::reasserting) {
    // Nothing runs yet, or any more: a start under way is given up, and a
    // failed one is over, so whoever waits for `disconnected` hears it now.
    if (state_.is(Case::prepare) || state_.is(Case::error)) {
      // What the start already handed on (a readied daemon, a start the
      // helper has not reported on) would bring up a tunnel nobody follows.
      if (state_.is(Case::prepare)) manager_->connection()->stopVPNTunnel();
      ++attempt_;
      connectRequired_ = false;
      removeObservers();
      setState(VPNConnectionState::disconnected());
    }
    return false;
  }
  setState(VPNConnectionState::disconnecting(true));
  manager_->connection()->stopVPNTunnel();
  removeObservers();
  downOnceTornDown();
  return true;
}

void IKEv2Service::downOnceTornDown() {
  // The hive answers a stop before it takes the tunnel down, which waits on
  // the server a moment. Until then the tunnel's address and routes stand:
  // what starts the moment the tunnel reads down (the location is asked for
  // at once) would leave through a tunnel about to vanish and never hear
  // back. The hive serves its requests one at a time, so its answer to the
  // next one comes once the tunnel is gone, or when the hive is.
  auto down = [self = shared_from_this()](const auto&) {
    dispatch::Queue::main().async([self] {
      if (self->state_.is(Case::disconnecting)) self->setState(VPNConnectionState::disconnected());
    });
  };
  if (!hive_) return down(Void{});
  hive_->ifconfig()->observe(down);
}

FuturePtr<Void> IKEv2Service::removeConfiguration() {
  return Future<Void>::make([&](const Future<Void>::Complete& complete) {
    manager_->removeFromPreferences([complete](std::optional<Error>) { complete(Void{}); });
  });
}

void IKEv2Service::removeObservers() {
  auto& center = dispatch::NotificationCenter::defaultCenter();
  if (statusObserver_) center.removeObserver(statusObserver_);
  if (configurationObserver_) center.removeObserver(configurationObserver_);
}

void IKEv2Service::setState(VPNConnectionState state) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto previous = std::exchange(state_, std::move(state));
  if (!counts(previous, state_)) return;
  logChange(previous, state_);
  stateEmitter_.emit({state_, weak_from_this()});
}

std::optional<LogParameters> IKEv2Service::eventParameters() const {
  const auto* ikev2 = configuration_ ? configuration_->ikev2() : nullptr;
  if (!logger_ || ikev2 == nullptr) return std::nullopt;
  return LogParameters{{"Protocol", "ikev2"}, {"city", ikev2->spot.city}, {"Server", ikev2->spot.server}};
}

void IKEv2Service::logChange(const VPNConnectionState& previous, const VPNConnectionState& next) const {
  auto parameters = eventParameters();
  if (!parameters) return;
  logVPNStateChange(*logger_, std::move(*parameters), previous, next);
}

}  // namespace vessora
