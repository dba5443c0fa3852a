#include "vpn/engine/hive_tunnel_driver.h"

#include "platform/keychain/backend.h"

namespace vessora {
namespace {

struct NoPassword {
  std::string description() const { return "the profile's password cannot be read"; }
  friend bool operator==(const NoPassword&, const NoPassword&) = default;
};

netext::VPNStatus statusOf(std::int64_t status) {
  switch (static_cast<IKEv2Status>(status)) {
    case IKEv2Status::disconnected: return netext::VPNStatus::disconnected;
    case IKEv2Status::connecting: return netext::VPNStatus::connecting;
    case IKEv2Status::connected: return netext::VPNStatus::connected;
    case IKEv2Status::reasserting: return netext::VPNStatus::reasserting;
    case IKEv2Status::disconnecting: return netext::VPNStatus::disconnecting;
    case IKEv2Status::invalid: break;
  }
  return netext::VPNStatus::invalid;
}

}  // namespace

std::string IKEv2DownError::description() const {
  switch (reason) {
    case IKEv2DownReason::none: return "the tunnel was stopped";
    case IKEv2DownReason::authenticationFailed: return "the server refused the account's name or password";
    case IKEv2DownReason::negotiationFailed: return "no tunnel could be agreed with the server";
    case IKEv2DownReason::dropped: return "the server closed the tunnel or stopped answering";
    case IKEv2DownReason::daemonFailed: return "the IKE daemon ended";
    case IKEv2DownReason::identityRefused: return "the server refused the identity it was asked for";
  }
  return "the tunnel went down";
}

std::shared_ptr<HiveTunnelDriver> HiveTunnelDriver::make(Options options) {
  auto driver = std::make_shared<HiveTunnelDriver>(Private{}, std::move(options));
  if (!driver->options_.hive) return driver;
  driver->options_.hive->setIKEv2Listener(driver);
  // A hive that goes away takes its statuses with it; its tunnel counts as
  // dropped, as its next run stops the IKE daemon it leaves behind.
  driver->options_.hive->subscribeToState([weak = std::weak_ptr<HiveTunnelDriver>(driver)](XPCClientState state) {
    auto self = weak.lock();
    if (!self) return false;
    if (state == XPCClientState::interrupted || state == XPCClientState::invalid) self->hiveLost();
    return true;
  });
  return driver;
}

std::optional<IKEv2TunnelRequest> HiveTunnelDriver::requestFor(const netext::VPNProfile& profile,
                                                               std::optional<std::string> password) const {
  if (!profile.protocolConfiguration) return std::nullopt;
  const auto& protocol = *profile.protocolConfiguration;
  if (!password && protocol.passwordReference && options_.password) {
    password = options_.password(*protocol.passwordReference);
  }
  if (!password) return std::nullopt;
  return IKEv2TunnelRequest{protocol.serverAddress, protocol.remoteIdentifier.value_or(""), protocol.username,
                            std::move(*password), options_.authority};
}

void HiveTunnelDriver::prepare(const netext::VPNProfile& profile, const std::optional<std::string>& password) {
  if (!options_.hive) return;
  auto request = requestFor(profile, password);
  if (!request) return;
  {
    MutexLock lock(mutex_);
    prepared_ = Prepared{profile, *request};
  }
  // A hive that cannot ready it is asked again, whole, by the start.
  options_.hive->ikev2Prepare(*request);
}

Result<Void> HiveTunnelDriver::start(const netext::VPNProfile& profile, netext::VPNConnection& connection) {
  std::optional<IKEv2TunnelRequest> request;
  {
    // The password read for the readied profile stands: the keychain is not
    // asked twice within a moment.
    MutexLock lock(mutex_);
    if (prepared_ && prepared_->profile == profile) request = std::move(prepared_->request);
    prepared_.reset();
  }
  if (!request) request = requestFor(profile, std::nullopt);
  if (!request) return NoPassword{};
  std::uint64_t start;
  {
    MutexLock lock(mutex_);
    connection_ = connection.weak_from_this();
    start = ++starts_;
    reported_ = false;
  }
  // A refused start has no status to follow: the tunnel is down at once, with
  // the hive's reason, unless it was stopped or followed by another since.
  options_.hive->ikev2Start(*request)->observe(
      [weak = weak_from_this(), start](const Result<Void>& started) {
        auto self = weak.lock();
        if (started.isSuccess() || !self) return;
        std::shared_ptr<netext::VPNConnection> connection;
        {
          MutexLock lock(self->mutex_);
          if (start == self->starts_) connection = self->connection_.lock();
        }
        if (connection) connection->report(netext::VPNStatus::disconnected, started.error());
      });
  return Void{};
}

void HiveTunnelDriver::stop(netext::VPNConnection& connection) {
  {
    MutexLock lock(mutex_);
    connection_.reset();
    prepared_.reset();
    ++starts_;
  }
  // Also after a start given up before it was handed on: what was readied goes.
  if (options_.hive) options_.hive->ikev2Stop();
  connection.report(netext::VPNStatus::disconnected);
}

void HiveTunnelDriver::hiveLost() {
  std::shared_ptr<netext::VPNConnection> connection;
  bool reported;
  {
    MutexLock lock(mutex_);
    connection = std::exchange(connection_, {}).lock();
    reported = reported_;
  }
  if (!connection) return;
  // A start the hive took but had not reported on yet went with it: the
  // hive that comes back knows nothing of it and would never report.
  const bool down = connection->status() == netext::VPNStatus::disconnected;
  if (down && reported) return;
  if (!down) connection->report(netext::VPNStatus::disconnecting);
  connection->report(netext::VPNStatus::disconnected, IKEv2DownError{IKEv2DownReason::dropped});
}

void HiveTunnelDriver::ikev2Status(std::int64_t status, std::int64_t reason) {
  std::shared_ptr<netext::VPNConnection> connection;
  {
    MutexLock lock(mutex_);
    connection = connection_.lock();
    reported_ = true;
  }
  if (!connection) return;
  const auto down = static_cast<IKEv2DownReason>(reason);
  std::optional<Error> error;
  if (down != IKEv2DownReason::none) error = IKEv2DownError{down};
  connection->report(statusOf(status), std::move(error));
}

std::optional<std::string> keychainPasswordForReference(const Data& reference) {
  keychain::Query query;
  query.persistentRef = reference;
  query.returnData = true;
  auto found = keychain::backend()->copyMatching(query);
  if (found.status != keychain::success || found.items.empty() || !found.items.front().data) return std::nullopt;
  const auto& data = *found.items.front().data;
  return std::string(data.begin(), data.end());
}

}  // namespace vessora
