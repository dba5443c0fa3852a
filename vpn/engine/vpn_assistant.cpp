#include "vpn/engine/vpn_assistant.h"

#include <algorithm>
#include <utility>

#include "account/session.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "foundation/support/lowercased.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/helper_link/hive_client_protocols.h"
#include "vpn/engine/vpn_session.h"
#include "vpn/engine/vpn_type_description.h"

namespace vessora {
VPNAssistant::VPNAssistant(Private, Environment environment) : environment_(std::move(environment)) {}

std::shared_ptr<VPNAssistant> VPNAssistant::make(Environment environment) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto assistant = std::make_shared<VPNAssistant>(Private{}, std::move(environment));
  assistant->subscribe();
  return assistant;
}

void VPNAssistant::subscribe() {
  const std::weak_ptr<VPNAssistant> weak = weak_from_this();
  // Settings are stored on any thread; the engine works on the main queue.
  environment_.settings->vpnTypeEmitter.subscribe([weak](const std::optional<VPNType>&) {
    if (weak.expired()) return false;
    dispatch::Queue::main().async([weak] {
      if (auto self = weak.lock()) self->vpnTypeChanged();
    });
    return true;
  });
  if (environment_.session) {
    environment_.session->vpnConnectionStateEmitter().subscribe([weak](const VPNSession::ConnectionState& pair) {
      auto self = weak.lock();
      if (!self) return false;
      self->connectionStateChanged(pair.first, pair.second);
      return true;
    });
  }
  if (environment_.hiveClient) {
    environment_.hiveClient->subscribeToState([weak](const XPCClientState& state) {
      if (weak.expired()) return false;
      if (state == XPCClientState::connected) {
        dispatch::Queue::main().async([weak] {
          if (auto self = weak.lock()) self->helperStateChanged();
        });
      }
      return true;
    });
  }
}

void VPNAssistant::select(const VPNServer& server) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (current_ == server) return;
  current_ = server;
  auto service = environment_.makeService(typeToBuild());
  if (environment_.session) environment_.session->setCurrentVPN(std::move(service));
  currentServerEmitter_.emit(Void{});
}

std::optional<VPNType> VPNAssistant::storedType() const {
  const auto settings = environment_.settings->settings();
  const auto stored = settings ? settings->vpnType() : std::nullopt;
  return stored ? vpnTypeFromRawValue(*stored) : std::nullopt;
}

VPNType VPNAssistant::typeToBuild() const {
  const auto settings = environment_.settings->settings();
  const auto stored = settings ? settings->vpnType() : std::nullopt;
  // Nothing stored is Automatic, as the protocol pane shows it; a number no
  // type has is IKEv2.
  if (!stored) return VPNType::automatic;
  return vpnTypeFromRawValue(*stored).value_or(VPNType::ikev2);
}

void VPNAssistant::vpnTypeChanged() {
  if (!current_) return;
  // The service being replaced would otherwise keep its tunnel up with
  // nobody left to stop it.
  if (environment_.session) {
    if (auto running = environment_.session->currentVPN()) running->disconnect();
  }
  const auto server = *std::exchange(current_, std::nullopt);
  select(server);
}

std::optional<std::pair<std::string, std::string>> VPNAssistant::credentials() const {
  auto& keychain = *environment_.keychain;
  const auto username = keychain.get("vessora.username");
  const auto password = keychain.get("vessora.password");
  if (username && password) {
    logCredentials("Keychain");
    return std::pair{*username, *password};
  }
  if (const auto& session = environment_.session->session()) {
    if (auto record = session->currentRecord(); record && record->password) {
      logCredentials("Session");
      return std::pair{record->username, *record->password};
    }
  }
  logCredentials("Failed");
  return std::nullopt;
}

std::pair<std::string, std::int64_t> VPNAssistant::storedOpenVPNEntry() const {
  const auto settings = environment_.settings->settings();
  return {settings && settings->proto() ? *settings->proto() : UserSettings::defaultProto,
          settings && settings->port() ? *settings->port() : UserSettings::defaultPort};
}

std::optional<VPNServer::Protocol> VPNAssistant::openVPNEntry(const VPNServer& server) const {
  const auto stored = storedOpenVPNEntry();
  const auto proto = lowercased(stored.first);
  const auto port = stored.second;
  const auto family = lowercased(description(VPNType::openVPN));
  const auto entry = std::find_if(server.protocols.begin(), server.protocols.end(), [&](const VPNServer::Protocol& p) {
    return lowercased(p.name) == family && lowercased(p.socketType) == proto && p.port == port && p.port >= 0;
  });
  if (entry == server.protocols.end()) return std::nullopt;
  return *entry;
}

VPNConfiguration VPNAssistant::configuration(const VPNServer& server, VPNType serviceType, const std::string& username,
                                             const std::string& password) const {
  VPNConfiguration::Spot spot{username, password, server.city, server.name, server.ip};
  if (serviceType != VPNType::openVPN) {
    return VPNConfiguration{VPNConfiguration::IKEv2{std::move(spot), "", environment_.remoteIdentifier}};
  }
  const auto entry = openVPNEntry(server);
  if (!entry) return VPNConfiguration{VPNConfiguration::OVPN{std::move(spot), 1194, "UDP"}};
  return VPNConfiguration{
      VPNConfiguration::OVPN{std::move(spot), static_cast<std::uint16_t>(entry->port), entry->socketType}};
}

std::optional<std::string> VPNAssistant::openVPNTransport() const {
  using Case = VPNConnectionState::Case;
  const auto service = environment_.session ? environment_.session->currentVPN() : nullptr;
  if (service && service->type() == VPNType::openVPN && service->socket()) {
    const auto& state = service->state();
    if (!state.is(Case::disconnected) && !state.is(Case::error) && !state.is(Case::initialize)) {
      return service->socket();
    }
  }
  if (!current_ || storedType() != VPNType::openVPN) return std::nullopt;
  return configuration(*current_, VPNType::openVPN, "", "").ovpn()->socketType;
}

bool VPNAssistant::tunnelRestartsByItself() const {
  const auto service = environment_.session ? environment_.session->currentVPN() : nullptr;
  return service && service->state().is(VPNConnectionState::Case::reconnect);
}

bool VPNAssistant::pressConnects() const {
  return connectionState_.is(VPNConnectionState::Case::disconnected) ||
         connectionState_.is(VPNConnectionState::Case::error);
}

bool VPNAssistant::pressEnds() const {
  return connectionState_.is(VPNConnectionState::Case::connected) || tunnelRestartsByItself();
}

void VPNAssistant::connect() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!current_ || !environment_.session) return;
  auto service = environment_.session->currentVPN();
  if (!service) return;
  const auto found = credentials();
  // Nothing to connect with: the sign-in starts over from an empty form.
  if (!found) return environment_.navigator.navigate(Route::login(Route::Login::Kind::clear));
  const auto built = configuration(*current_, service->type(), found->first, found->second);
  if (environment_.logger) {
    environment_.logger->vpnEvent("Config", std::nullopt, built.description());
    if (const auto* ovpn = built.ovpn(); ovpn && !openVPNEntry(*current_)) {
      // The stored choice is not what runs: said once, plainly, since the
      // configuration's own line is only kept at debug level.
      const auto [proto, port] = storedOpenVPNEntry();
      environment_.logger->vpnEvent(
          "Fallback",
          LogParameters{{"Stored", proto + " " + std::to_string(port)},
                        {"Used", ovpn->socketType + " " + std::to_string(ovpn->port)}},
          std::nullopt);
    }
  }
  service->connect(built);
}

void VPNAssistant::connectionStateChanged(const VPNConnectionState& state,
                                          const std::shared_ptr<VPNService>& service) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto old = connectionState_.unwrapped();
  if (old == state) return;
  using Case = VPNConnectionState::Case;
  if (state.is(Case::connected)) {
    isReconnection_ = false;
    logConnected(true);
  } else if (state.is(Case::disconnected)) {
    if (requiredServer_) {
      dispatch::Queue::main().asyncAfter(dispatch::seconds(kRequiredServerDelay),
                                         [weak = weak_from_this(), server = *requiredServer_] {
                                           auto self = weak.lock();
                                           if (!self) return;
                                           // A pick made since wins over the one this move began with.
                                           self->scheduleReconnect(self->takeRequiredServer().value_or(server));
                                         });
    }
    if (old.is(Case::connecting) || old.is(Case::connected) || old.is(Case::disconnecting)) {
      logConnected(false);
    }
  }
  // A move whose connect failed, or that nothing will carry on (its server
  // taken and no connect waiting), is over: shown as a move still, it
  // would read as a reconnection that never comes.
  if (isReconnection_ && (state.is(Case::disconnected) || state.is(Case::error)) && !requiredServer_ &&
      !reconnectionPending_) {
    isReconnection_ = false;
  }
  previousConnectionState_ = std::exchange(connectionState_,
                                           isReconnection_ ? VPNConnectionState::reconnect(state) : state);
  connectionStateEmitter_.emit(connectionState_);
  // A failed attempt can leave the helper's program running (and its files
  // behind), and a service left in `error` takes no new connect: stopping it
  // brings it to `disconnected`, from where the person can try again. It is
  // stopped once its failure has been heard everywhere, not from inside its
  // own report, where its next states would overtake the failure.
  if (state.is(Case::error) && service) {
    dispatch::Queue::main().async([weak = weak_from_this(), failed = std::weak_ptr<VPNService>(service)] {
      auto self = weak.lock();
      auto stopped = failed.lock();
      if (!self || !stopped || !self->environment_.session) return;
      if (self->environment_.session->currentVPN() == stopped && stopped->state().is(Case::error)) {
        stopped->disconnect();
      }
    });
  }
}

void VPNAssistant::logCredentials(const char* source) const {
  if (environment_.logger) environment_.logger->event("source", {{"Credentials", source}}, std::nullopt);
}

void VPNAssistant::logConnected(bool on) const {
  if (environment_.logger) environment_.logger->event("statistic.vpnConnect", {{"IsOn", on}}, std::nullopt);
}

void VPNAssistant::helperStateChanged() {
  if (isReconnection_ && requiredServer_) scheduleReconnect(*requiredServer_);
  helperReachedEmitter_.emit(Void{});
}

std::optional<VPNServer> VPNAssistant::takeRequiredServer() { return std::exchange(requiredServer_, std::nullopt); }

void VPNAssistant::scheduleReconnect(VPNServer server) {
  // A helper that comes back while a move is already scheduled must not
  // start a second select and connect.
  if (reconnectionPending_) return;
  reconnectionPending_ = true;
  dispatch::Queue::main().asyncAfter(dispatch::seconds(kReconnectDelay),
                                     [weak = weak_from_this(), server = std::move(server)] {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       self->reconnectionPending_ = false;
                                       // A server picked while the move waited is the one the person
                                       // wants now; left required, it would move their next disconnect.
                                       self->select(self->takeRequiredServer().value_or(server));
                                       self->connect();
                                     });
}

}  // namespace vessora
