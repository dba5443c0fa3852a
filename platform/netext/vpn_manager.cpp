/*
 * Keeps one VPN profile as a working copy and a saved copy, and starts and stops its tunnel
 * through a replaceable driver. The connection starts from the saved copy only, so an edit has no
 * effect on a start until it is saved. It fetches driver and profile through callbacks at each
 * use, and the driver feeds status back through `report`, which posts a notice. Manager and
 * connection each guard their state with their own mutex and release it before calling drivers,
 * observers or completions.
 */
#include "platform/netext/vpn_manager.h"

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"

namespace vessora::netext {
namespace {

struct NoProfile {
  std::string description() const { return "no enabled VPN profile is saved"; }
  friend bool operator==(const NoProfile&, const NoProfile&) = default;
};

}  // namespace

VPNConnection::VPNConnection(std::function<std::shared_ptr<TunnelDriver>()> driver,
                             std::function<VPNProfile()> profile)
    : driver_(std::move(driver)), profile_(std::move(profile)) {}

VPNStatus VPNConnection::status() const {
  MutexLock lock(mutex_);
  return status_;
}

Result<Void> VPNConnection::startVPNTunnel() {
  // The callbacks that `make` supplies lock the manager's mutex, so they run before this
  // connection's own lock is taken and the two are not nested.
  const auto profile = profile_();
  const auto driver = driver_();
  if (!profile.isEnabled || !profile.protocolConfiguration || !driver) return NoProfile{};
  {
    MutexLock lock(mutex_);
    // Cleared before the driver runs: `start` may itself report a failure, which a later reset
    // would wipe out.
    lastDisconnectError_.reset();
  }
  // Called without the lock, because `report` takes the same mutex.
  return driver->start(profile, *this);
}

void VPNConnection::stopVPNTunnel() {
  if (const auto driver = driver_()) driver->stop(*this);
}

void VPNConnection::report(VPNStatus status, std::optional<Error> disconnectError) {
  {
    MutexLock lock(mutex_);
    // A failure is news even when the status stays where it was.
    const bool failed = disconnectError.has_value();
    if (failed) lastDisconnectError_ = std::move(disconnectError);
    // A second plain `connected` posts nothing, while `disconnected` with an error posts even if
    // the status was already that. A report without an error leaves the earlier error in place.
    if (status_ == status && !failed) return;
    status_ = status;
  }
  // The connection must be owned by a shared_ptr, or shared_from_this throws. The lock is gone by
  // now, so an observer may call `status`.
  dispatch::NotificationCenter::defaultCenter().post(kVPNStatusDidChange, shared_from_this(),
                                                     {{kVPNStatusKey, status}});
}

std::optional<Error> VPNConnection::lastDisconnectError() const {
  MutexLock lock(mutex_);
  return lastDisconnectError_;
}

std::shared_ptr<VPNManager> VPNManager::shared() {
  static const std::shared_ptr<VPNManager> manager = make();
  return manager;
}

std::shared_ptr<VPNManager> VPNManager::make() {
  std::shared_ptr<VPNManager> manager(new VPNManager());
  // The manager owns the connection and the connection holds these callbacks; a strong pointer in
  // them would form a cycle that keeps both alive.
  const std::weak_ptr<VPNManager> weak = manager;
  manager->connection_ = std::make_shared<VPNConnection>(
      [weak]() -> std::shared_ptr<TunnelDriver> {
        const auto self = weak.lock();
        if (!self) return nullptr;
        MutexLock lock(self->mutex_);
        return self->driver_;
      },
      [weak] {
        const auto self = weak.lock();
        // With nothing saved this yields a default profile, whose `isEnabled` is false, so a start
        // fails with `NoProfile`.
        return self ? self->savedProfile().value_or(VPNProfile{}) : VPNProfile{};
      });
  return manager;
}

VPNProfile VPNManager::profile() const {
  MutexLock lock(mutex_);
  return profile_;
}

void VPNManager::setProfile(VPNProfile profile) {
  MutexLock lock(mutex_);
  profile_ = std::move(profile);
}

void VPNManager::complete(Completion completion, std::optional<Error> error) {
  dispatch::Queue::main().async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void VPNManager::loadFromPreferences(Completion completion) {
  UniqueMutexLock lock(mutex_);
  auto error = preferencesError_;
  // An error leaves the working copy as it was; with nothing saved, a load resets it to defaults
  // and drops unsaved edits.
  if (!error) profile_ = saved_.value_or(VPNProfile{});
  lock.unlock();
  complete(std::move(completion), std::move(error));
}

void VPNManager::saveToPreferences(Completion completion) {
  UniqueMutexLock lock(mutex_);
  auto error = preferencesError_;
  if (!error) saved_ = profile_;
  // Copied under the lock, so the worker below readies exactly what was saved, with a driver it
  // keeps alive, even if either is replaced meanwhile.
  const auto saved = profile_;
  const auto driver = driver_;
  lock.unlock();
  // Off the caller's thread: readying may read the keychain and wait for
  // the driver's helper, and the start it speeds up waits anyway.
  if (!error && driver && saved.isEnabled && saved.protocolConfiguration) {
    dispatch::Queue::global().async([driver, saved] { driver->prepare(saved, std::nullopt); });
  }
  if (!error) dispatch::NotificationCenter::defaultCenter().post(kVPNConfigurationChange, shared_from_this());
  complete(std::move(completion), std::move(error));
}

void VPNManager::removeFromPreferences(Completion completion) {
  UniqueMutexLock lock(mutex_);
  auto error = preferencesError_;
  // The working copy stays, so a later save would bring the profile back.
  if (!error) saved_.reset();
  lock.unlock();
  complete(std::move(completion), std::move(error));
}

void VPNManager::prepare(const VPNProfile& profile, const std::string& password) {
  UniqueMutexLock lock(mutex_);
  const auto driver = driver_;
  lock.unlock();
  if (driver && profile.isEnabled && profile.protocolConfiguration) driver->prepare(profile, password);
}

void VPNManager::setDriver(std::shared_ptr<TunnelDriver> driver) {
  MutexLock lock(mutex_);
  driver_ = std::move(driver);
}

void VPNManager::setPreferencesError(std::optional<Error> error) {
  MutexLock lock(mutex_);
  preferencesError_ = std::move(error);
}

std::optional<VPNProfile> VPNManager::savedProfile() const {
  MutexLock lock(mutex_);
  return saved_;
}

void ScriptedTunnelDriver::prepare(const VPNProfile& profile, const std::optional<std::string>& password) {
  // A save calls this on a worker while the test reads from its own thread, hence the lock.
  MutexLock lock(mutex_);
  prepared_ = profile;
  preparedWithPassword_ = password.has_value();
}

std::optional<VPNProfile> ScriptedTunnelDriver::prepared() const {
  MutexLock lock(mutex_);
  return prepared_;
}

bool ScriptedTunnelDriver::preparedWithPassword() const {
  MutexLock lock(mutex_);
  return preparedWithPassword_;
}

Result<Void> ScriptedTunnelDriver::start(const VPNProfile& profile, VPNConnection&) {
  ++starts;
  startedWith = profile;
  // The refusal stays set until the test clears it, and a refused start is still counted and
  // recorded.
  if (refuseStart) return *refuseStart;
  return Void{};
}

void ScriptedTunnelDriver::stop(VPNConnection&) { ++stops; }

}  // namespace vessora::netext
