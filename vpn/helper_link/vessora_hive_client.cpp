#include "vpn/helper_link/vessora_hive_client.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/logging/comet_logger.h"
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_hive_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/printable_text.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/connection.h"
#include "vpn/helper_link/helper_blessing.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/helper_link/helper_link_setup.h"

namespace vessora {
namespace {

Mutex sharedClientMutex;
std::shared_ptr<VessoraHiveClient> sharedClient VESSORA_GUARDED_BY(sharedClientMutex);

// What the client exports on its link. It holds the client weakly, so the
// link does not keep a released client alive.
class ConsoleLink final : public IntercommConsoleClientType {
 public:
  explicit ConsoleLink(std::weak_ptr<VessoraHiveClient> client) : client_(std::move(client)) {}

  void logWithMessage(std::string message, std::function<void()>) override {
    if (auto client = client_.lock()) client->logWithMessage(message);
  }
  void consoleWithMessage(std::string message, std::function<void()> completion) override {
    if (auto client = client_.lock()) client->consoleWithMessage(message, completion);
  }
  void errorWithMessage(std::string message, std::int64_t errNo, std::function<void()> completion) override {
    if (auto client = client_.lock()) client->errorWithMessage(message, errNo, completion);
  }
  void ikev2StatusWithStatus(std::int64_t status, std::int64_t reason, std::function<void()> completion) override {
    if (auto client = client_.lock()) client->ikev2StatusWithStatus(status, reason);
    if (completion) completion();
  }
  void openVPNEndedWithStatus(std::int64_t status, std::function<void()> completion) override {
    if (auto client = client_.lock()) client->openVPNEndedWithStatus(status);
    if (completion) completion();
  }

 private:
  std::weak_ptr<VessoraHiveClient> client_;
};

}  // namespace

std::shared_ptr<VessoraHiveClient> VessoraHiveClient::shared() {
  MutexLock lock(sharedClientMutex);
  return sharedClient;
}

void VessoraHiveClient::setShared(std::shared_ptr<VessoraHiveClient> client) {
  MutexLock lock(sharedClientMutex);
  sharedClient = std::move(client);
}

std::shared_ptr<VessoraHiveClient> VessoraHiveClient::make(Options options) {
  std::shared_ptr<VessoraHiveClient> client(new VessoraHiveClient(std::move(options)));
  client->connect();
  return client;
}

VessoraHiveClient::VessoraHiveClient(Options options) : options_(std::move(options)) {}

VessoraHiveClient::~VessoraHiveClient() {
  if (connection_) connection_->invalidate();
}

void VessoraHiveClient::connect() {
  Locked lock(*this);
  if (!connection_) connection_ = openLink();
}

std::shared_ptr<ipc::Connection> VessoraHiveClient::openLink() {
  auto connection =
      ipc::Connection::toService(options_.socketRoot, std::string(intercomm::kHiveServiceName), {.privileged = true});
  connection->setRemoteInterface(intercomm::hiveInterface());
  connection->setExportedInterface(intercomm::consoleClientInterface());
  connection->setExportedObject(intercomm::exportConsoleClient(std::make_shared<ConsoleLink>(weak_from_this())));
  // Ends of a link that is not (or no longer) the client's are ignored.
  resumeHelperLink(connection, weak_from_this(), &VessoraHiveClient::linkInvalidated,
                   &VessoraHiveClient::linkInterrupted);
  return connection;
}

bool VessoraHiveClient::installed() const {
  MutexLock lock(mutex_);
  return installed_;
}

XPCClientState VessoraHiveClient::state() const {
  MutexLock lock(mutex_);
  return state_;
}

Emitter<XPCClientState>& VessoraHiveClient::stateEmitter() { return stateEmitter_; }

void VessoraHiveClient::subscribeToState(Emitter<XPCClientState>::Reaction reaction) {
  // Emissions happen under the same lock.
  MutexLock lock(emitterMutex_);
  stateEmitter_.subscribe(std::move(reaction));
}

VessoraHiveClient::Locked::Locked(VessoraHiveClient& client) : client_(client) {
  client_.mutex_.lock();
  ++client_.lockDepth_;
}

VessoraHiveClient::Locked::~Locked() {
  const bool outermost = --client_.lockDepth_ == 0;
  client_.mutex_.unlock();
  if (outermost) client_.deliverStates();
}

void VessoraHiveClient::deliverStates() {
  // One thread delivers at a time, in the order the changes were made, and
  // never with the state lock held: an observer may wait for a thread that
  // asks this client something.
  for (;;) {
    PendingState next;
    {
      MutexLock lock(mutex_);
      if (delivering_ || pendingStates_.empty()) return;
      delivering_ = true;
      next = pendingStates_.front();
      pendingStates_.pop_front();
    }
    if (options_.logger) {
      options_.logger->event("Helper link", LogParameters{{"state", std::string(name(next.state))}}, std::nullopt);
    }
    if (next.changed) {
      MutexLock emitting(emitterMutex_);
      stateEmitter_.emit(next.state);
    }
    MutexLock lock(mutex_);
    delivering_ = false;
  }
}

std::shared_ptr<ipc::Connection> VessoraHiveClient::connection() const {
  MutexLock lock(mutex_);
  return connection_;
}

void VessoraHiveClient::setState(XPCClientState state) {
  Locked lock(*this);
  if (state == state_) {
    pendingStates_.push_back({state, false});
    return;
  }
  state_ = state;
  if (state == XPCClientState::requireUpdate && connection_) {
    // A helper of another version is not talked to again; the next connect
    // opens a new link to whatever is installed by then.
    std::exchange(connection_, nullptr)->invalidate();
  }
  pendingStates_.push_back({state, true});
}

// A link that ends while a check is under way ends that check's request
// too; the check decides what it means.
void VessoraHiveClient::linkInvalidated(const std::shared_ptr<ipc::Connection>& from) {
  Locked lock(*this);
  if (!from || from != connection_ || installed_) return;
  switch (state_) {
    // Undefined while the hive lost during use is looked for, a request
    // was refused after it went: that hive is not missing, and the search
    // goes on.
    case XPCClientState::undefined:
      if (searching_) break;
      return setState(XPCClientState::requireUpdate);
    case XPCClientState::initializing:
    case XPCClientState::requireUpdate: return;
    default: break;
  }
  setState(XPCClientState::invalid);
  lost();
}

void VessoraHiveClient::linkInterrupted(const std::shared_ptr<ipc::Connection>& from) {
  Locked lock(*this);
  if (!from || from != connection_ || state_ == XPCClientState::requireUpdate ||
      state_ == XPCClientState::initializing) {
    return;
  }
  setState(XPCClientState::interrupted);
  lost();
}

namespace {

// A lost hive is asked again after half a second, then less often; its
// supervisor restarts it within about that.
constexpr double kFirstLook = 0.5;
constexpr double kLongestLook = 5.0;
// A check whose hive went away asks again this many times (after 0.5, 1, 2
// and 4 s) before it takes the hive for missing.
constexpr int kVersionLooks = 4;

// A check or an install of someone else's has the link in hand.
bool linkInHand(XPCClientState state) {
  return state == XPCClientState::connected || state == XPCClientState::initializing ||
         state == XPCClientState::installing || state == XPCClientState::requireUpdate;
}

bool endedWithItsLink(const Error& error) {
  const auto* failure = error.as<XPCCommonClientError>();
  return failure && failure->kind == XPCCommonClientError::Kind::proxy && failure->underlying &&
         (failure->underlying->is(ipc::ConnectionError::interrupted) ||
          failure->underlying->is(ipc::ConnectionError::invalidated));
}

}  // namespace

void VessoraHiveClient::lost() {
  if (std::exchange(searching_, true)) return;
  lookForReturn(dispatch::seconds(kFirstLook));
}

void VessoraHiveClient::lookForReturn(dispatch::Duration after) {
  dispatch::Queue::global().asyncAfter(after, [weakSelf = weak_from_this(), after] {
    if (auto self = weakSelf.lock()) self->tryReturn(after);
  });
}

void VessoraHiveClient::tryReturn(dispatch::Duration waited) {
  {
    Locked lock(*this);
    if (!searching_) return;
    if (linkInHand(state_)) {
      searching_ = false;
      return;
    }
  }
  const std::weak_ptr<VessoraHiveClient> weakSelf = weak_from_this();
  const auto next = std::min<dispatch::Duration>(waited * 2, dispatch::seconds(kLongestLook));
  auto probe = openLink();
  // Not the link's failures of a request: a hive that is not back yet is
  // expected here and not worth a log line each time.
  auto call = std::make_shared<HelperCall>("versionWithCompletion:", [weakSelf, probe, next](const Error&) {
    probe->invalidate();
    if (auto self = weakSelf.lock()) self->lookForReturn(next);
  });
  auto proxy = intercomm::hiveProxy(probe, [call](const Error& error) { call->fail(error); });
  // A hive still starting may take the link before it answers: it is
  // asked again rather than waited for.
  HelperCall::limitInTime(call, std::min<dispatch::Duration>(options_.callTimeout, dispatch::seconds(kLongestLook)));
  proxy->versionWithCompletion([weakSelf, probe, call](std::string shortVersion, std::string bundleVersion) {
    auto self = weakSelf.lock();
    if (!self || !call->end()) return;
    std::shared_ptr<ipc::Connection> replaced;
    {
      Locked lock(*self);
      if (!std::exchange(self->searching_, false) || linkInHand(self->state_)) {
        probe->invalidate();
        return;
      }
      replaced = std::exchange(self->connection_, probe);
      self->versionAnswered(shortVersion, bundleVersion);
    }
    if (replaced) replaced->invalidate();
  });
}

Result<std::shared_ptr<IntercommHiveType>> VessoraHiveClient::acquireProxy(const std::shared_ptr<HelperCall>& call) {
  Locked lock(*this);
  if (!connection_) return Error(XPCCommonClientError::incorrectType());
  // Each request gets a proxy of its own, so a failure on the link ends the
  // request it belongs to, whenever it comes.
  auto proxy = intercomm::hiveProxy(connection_, HelperCall::failOnLinkError(call, options_.logger));
  HelperCall::limitInTime(call, options_.callTimeout);
  return proxy;
}

void VessoraHiveClient::versionAnswered(const std::string& shortVersion, const std::string& bundleVersion) {
  const bool same = shortVersion == options_.shortVersion && bundleVersion == options_.bundleVersion;
  if (options_.logger) {
    options_.logger->vpnEvent(
        "Hive", LogParameters{{"shortVersion", options_.shortVersion}, {"bundleVersion", options_.bundleVersion}},
        std::nullopt);
  }
  setState(same ? XPCClientState::connected : XPCClientState::requireUpdate);
}

FuturePtr<Void> VessoraHiveClient::checkVersion() {
  return Future<Void>::make([&](const Future<Void>::Complete& complete) {
    Locked lock(*this);
    if (state_ == XPCClientState::initializing) return complete(Error(XPCCommonClientError::alreadyConnected()));
    if (!connection_) return complete(Error(XPCCommonClientError::incorrectType()));
    setState(XPCClientState::initializing);
    askVersion(complete, 0);
  });
}

void VessoraHiveClient::askVersion(const Future<Void>::Complete& complete, int looks) {
  // A link that ended for good is not asked; a hive that is back takes a
  // new one.
  if (connection_->isInvalidated()) connection_ = openLink();
  auto call = std::make_shared<HelperCall>("versionWithCompletion:",
                                           [weakSelf = weak_from_this(), complete, looks](const Error& error) {
                                             if (auto self = weakSelf.lock()) {
                                               return self->versionUnanswered(error, complete, looks);
                                             }
                                             complete(error);
                                           });
  auto proxy = acquireProxy(call);
  if (!proxy) return complete(proxy.error());
  (*proxy)->versionWithCompletion(
      [weakSelf = weak_from_this(), call, complete](std::string shortVersion, std::string bundleVersion) {
        auto self = weakSelf.lock();
        if (!self || !call->end()) return;
        self->versionAnswered(shortVersion, bundleVersion);
        complete(Void{});
      });
}

void VessoraHiveClient::versionUnanswered(const Error& error, const Future<Void>::Complete& complete, int looks) {
  {
    Locked lock(*this);
    // A hive the link never reached is missing, not gone for a moment; an
    // install that took over meanwhile has its own state say what the check
    // would have.
    const bool reached = looks > 0 || (connection_ && connection_->peer());
    if (state_ == XPCClientState::initializing && reached && looks < kVersionLooks && endedWithItsLink(error)) {
      const auto after = dispatch::seconds(kFirstLook * (1 << looks));
      dispatch::Queue::global().asyncAfter(after, [weakSelf = weak_from_this(), complete, looks, error] {
        if (auto self = weakSelf.lock()) {
          Locked lock(*self);
          if (self->state_ == XPCClientState::initializing && self->connection_) {
            return self->askVersion(complete, looks + 1);
          }
        }
        complete(error);
      });
      return;
    }
    // A hive that does not answer is as good as missing.
    if (state_ == XPCClientState::initializing) setState(XPCClientState::requireUpdate);
  }
  complete(error);
}

FuturePtr<std::shared_ptr<XPCCommonClient>> VessoraHiveClient::install() {
  setState(XPCClientState::installing);
  auto self = shared_from_this();
  auto installed = blessHelper(options_.blessing, std::string(intercomm::kHiveServiceName),
                               [self](bool installed) {
                                 Locked lock(*self);
                                 self->installed_ = installed;
                               })
                       ->map([self](const Void&) { return std::shared_ptr<XPCCommonClient>(self); });
  installed->observe([weak = weak_from_this()](const Result<std::shared_ptr<XPCCommonClient>>& result) {
    auto self = weak.lock();
    if (!self) return;
    {
      Locked lock(*self);
      self->installFailure_ = result.isFailure() ? std::optional(result.error()) : std::nullopt;
    }
    // A helper that could not be installed is as missing as before; left
    // `installing`, a connect waiting for it would wait for ever.
    if (result.isFailure()) self->setState(XPCClientState::requireUpdate);
  });
  return installed;
}

std::optional<Error> VessoraHiveClient::installFailure() const {
  MutexLock lock(mutex_);
  return installFailure_;
}

template <typename T, typename Send>
FuturePtr<T> VessoraHiveClient::request(std::string selector, Send send) {
  return Future<T>::make([&](const typename Future<T>::Complete& complete) {
    auto call = std::make_shared<HelperCall>(std::move(selector), [complete](const Error& error) { complete(error); });
    Result<std::shared_ptr<IntercommHiveType>> proxy = Error(XPCCommonClientError::notConnected());
    {
      Locked lock(*this);
      if (state_ == XPCClientState::connected) proxy = acquireProxy(call);
      // A check under way says what the hive is once it has its answer.
      if (!proxy && state_ != XPCClientState::initializing) setState(XPCClientState::undefined);
    }
    if (!proxy) return complete(proxy.error());
    // The reply ends the call unless its failure or time-out came first.
    send(**proxy, HelperReply<T>{call, complete});
  });
}

FuturePtr<bool> VessoraHiveClient::flushDNS() {
  return request<bool>("flushDNSWithCompletion:", [](IntercommHiveType& hive, auto done) {
    hive.flushDNSWithCompletion([done](bool flushed) { done(flushed); });
  });
}

FuturePtr<std::string> VessoraHiveClient::resolveDNS(std::string name) {
  return request<std::string>("resolveDNSWithName:completion:", [&name](IntercommHiveType& hive, auto done) {
    hive.resolveDNSWithName(name, [done](std::string address) { done(std::move(address)); });
  });
}

FuturePtr<std::string> VessoraHiveClient::ifconfig() {
  return request<std::string>("ifconfigWithCompletion:", [](IntercommHiveType& hive, auto done) {
    hive.ifconfigWithCompletion([done](std::string listing) { done(std::move(listing)); });
  });
}

FuturePtr<bool> VessoraHiveClient::changeDNS(std::vector<std::string> servers, std::string hardware) {
  return request<bool>("changeDNSWithServers:hardware:completion:", [&](IntercommHiveType& hive, auto done) {
    hive.changeDNSWithServers(servers, hardware, [done](bool changed) { done(changed); });
  });
}

FuturePtr<XPCSystemClient::DNSServers> VessoraHiveClient::currentDNS(std::vector<std::string> hardware) {
  return request<DNSServers>("currentDNSWithHardware:completion:", [&hardware](IntercommHiveType& hive, auto done) {
    hive.currentDNSWithHardware(hardware, [done](DNSServers servers) { done(std::move(servers)); });
  });
}

namespace {

// The firewall replies' shape: a helper error fails the request with the
// operation's FirewallError, else the flag is the value.
template <typename Done>
IntercommFirewallType::FirewallCompletion firewallReply(FirewallError::Kind kind, Done done) {
  return [kind, done](bool value, std::optional<ipc::RemoteError> error) {
    if (error) return done.fail(FirewallError{kind, *error});
    done(value);
  };
}

// The OpenVPN and IKEv2 requests answer alike: nothing, or the hive's error.
template <typename Done>
std::function<void(std::optional<ipc::RemoteError>)> tunnelReply(Done done) {
  return [done](std::optional<ipc::RemoteError> error) {
    if (error) return done.fail(XPCCommonClientError::proxy(*error));
    done(Void{});
  };
}

}  // namespace

FuturePtr<bool> VessoraHiveClient::firewallState() {
  return request<bool>("firewallStateWithCompletion:", [](IntercommHiveType& hive, auto done) {
    hive.firewallStateWithCompletion(firewallReply(FirewallError::Kind::state, done));
  });
}

FuturePtr<bool> VessoraHiveClient::firewallEnable(bool enable) {
  return request<bool>("firewallEnable:completion:", [enable](IntercommHiveType& hive, auto done) {
    hive.firewallEnable(enable, firewallReply(FirewallError::Kind::enable, done));
  });
}

FuturePtr<bool> VessoraHiveClient::firewallActivate(std::string rulesPath, bool validate) {
  return request<bool>(
      "firewallActivateWithRulesPath:validate:completion:", [&rulesPath, validate](IntercommHiveType& hive, auto done) {
        hive.firewallActivateWithRulesPath(rulesPath, validate, firewallReply(FirewallError::Kind::activate, done));
      });
}

FuturePtr<bool> VessoraHiveClient::firewallDeactivate() {
  return request<bool>("firewallDeactivateWithCompletion:", [](IntercommHiveType& hive, auto done) {
    hive.firewallDeactivateWithCompletion(firewallReply(FirewallError::Kind::deactivate, done));
  });
}

void VessoraHiveClient::setConsoleClient(std::weak_ptr<XPCConsoleClient> client) {
  Locked lock(*this);
  consoleClient_ = std::move(client);
}

FuturePtr<Void> VessoraHiveClient::connect(HiveVPNType type, const OpenVPNConfiguration& configuration) {
  return request<Void>("connectWithType:ovpnPath:configPath:credentialsPath:completion:",
                       [&](IntercommHiveType& hive, auto done) {
                         hive.connectWithType(type, configuration.ovpnPath(), configuration.configPath(),
                                              configuration.credentialsPath(), tunnelReply(done));
                       });
}

FuturePtr<Void> VessoraHiveClient::disconnect() {
  return request<Void>("disconnectWithCompletion:",
                       [](IntercommHiveType& hive, auto done) { hive.disconnectWithCompletion(tunnelReply(done)); });
}

void VessoraHiveClient::setIKEv2Listener(std::weak_ptr<XPCIKEv2StatusListener> listener) {
  Locked lock(*this);
  ikev2Listener_ = std::move(listener);
}

FuturePtr<Void> VessoraHiveClient::ikev2Prepare(const IKEv2TunnelRequest& tunnel) {
  return request<Void>("ikev2PrepareWithServer:identifier:username:password:authority:completion:",
                       [&](IntercommHiveType& hive, auto done) {
                         hive.ikev2PrepareWithServer(tunnel.server, tunnel.identifier, tunnel.username,
                                                     tunnel.password, tunnel.authority, tunnelReply(done));
                       });
}

FuturePtr<Void> VessoraHiveClient::ikev2Start(const IKEv2TunnelRequest& tunnel) {
  return request<Void>("ikev2StartWithServer:identifier:username:password:authority:completion:",
                       [&](IntercommHiveType& hive, auto done) {
                         hive.ikev2StartWithServer(tunnel.server, tunnel.identifier, tunnel.username, tunnel.password,
                                                   tunnel.authority, tunnelReply(done));
                       });
}

FuturePtr<Void> VessoraHiveClient::ikev2Stop() {
  return request<Void>("ikev2StopWithCompletion:",
                       [](IntercommHiveType& hive, auto done) { hive.ikev2StopWithCompletion(tunnelReply(done)); });
}

void VessoraHiveClient::ikev2StatusWithStatus(std::int64_t status, std::int64_t reason) {
  std::shared_ptr<XPCIKEv2StatusListener> listener;
  {
    MutexLock lock(mutex_);
    listener = ikev2Listener_.lock();
  }
  if (listener) listener->ikev2Status(status, reason);
}

void VessoraHiveClient::openVPNEndedWithStatus(std::int64_t status) {
  std::shared_ptr<XPCConsoleClient> console;
  {
    MutexLock lock(mutex_);
    console = consoleClient_.lock();
  }
  // A status beyond an int's range is not one a process ends with.
  if (console) console->openVPNEnded(static_cast<int>(std::clamp<std::int64_t>(status, -1, 255)));
}

void VessoraHiveClient::logWithMessage(const std::string& message) {
  writeLogLine(stdout, message);
  if (options_.logger) options_.logger->vpnEvent("openvpn", std::nullopt, message);
}

void VessoraHiveClient::consoleWithMessage(const std::string& message, const std::function<void()>& completion) {
  std::shared_ptr<XPCConsoleClient> console;
  {
    MutexLock lock(mutex_);
    console = consoleClient_.lock();
  }
  // Without an OpenVPN service listening the line has nowhere to go.
  if (!console) return;
  console->console(message);
  if (completion) completion();
}

void VessoraHiveClient::errorWithMessage(const std::string& message, std::int64_t errNo,
                                         const std::function<void()>& completion) {
  writeLogLine(stdout, message);
  if (options_.logger) options_.logger->vpnEvent("Error", LogParameters{{"Value", errNo}}, message);
  if (completion) completion();
}

}  // namespace vessora
