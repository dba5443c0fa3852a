#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/data.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"

namespace vessora::netext {

// Posted with the connection as object whenever its status changes.
inline constexpr const char* kVPNStatusDidChange = "NEVPNStatusDidChangeNotification";
// The status a status notice announces, in its user info: the connection
// may have moved on by the time an observer on another queue reads it.
inline constexpr const char* kVPNStatusKey = "status";
// Posted with the manager as object after its saved profile changed.
inline constexpr const char* kVPNConfigurationChange = "NEVPNConfigurationChangeNotification";

enum class VPNStatus { invalid, disconnected, connecting, connected, reasserting, disconnecting };

enum class IKEv2Integrity { sha256 };
enum class IKEv2Encryption { aes256 };
enum class IKEv2Authentication { none };

// The IKEv2 part of a VPN profile. The password is never held here, only a
// persistent reference to the keychain item that has it.
struct IKEv2Protocol {
  std::string username;
  std::string serverAddress;
  std::optional<std::string> remoteIdentifier;
  IKEv2Integrity ikeIntegrity = IKEv2Integrity::sha256;
  IKEv2Encryption ikeEncryption = IKEv2Encryption::aes256;
  IKEv2Integrity childIntegrity = IKEv2Integrity::sha256;
  IKEv2Encryption childEncryption = IKEv2Encryption::aes256;
  IKEv2Authentication authenticationMethod = IKEv2Authentication::none;
  bool certificateRevocationCheck = false;
  bool enablePFS = false;
  std::optional<Data> passwordReference;
  bool useExtendedAuthentication = false;
  bool disconnectOnSleep = true;

  friend bool operator==(const IKEv2Protocol&, const IKEv2Protocol&) = default;
};

// The profile as saved in the system preferences.
struct VPNProfile {
  std::optional<IKEv2Protocol> protocolConfiguration;
  std::string localizedDescription;
  bool isEnabled = false;

  friend bool operator==(const VPNProfile&, const VPNProfile&) = default;
};

class VPNConnection;

// What actually brings a tunnel up and down. The manager hands it the
// saved profile; the driver reports progress through the connection's
// `report`. The application's driver has the hive run the tunnel; tests
// script one.
class TunnelDriver {
 public:
  virtual ~TunnelDriver() = default;
  // A profile was just saved, or is about to be: the driver may ready what
  // starting it takes, so that the start, which comes a moment later, is
  // quick. Nothing may carry traffic before `start`. `password` is what the
  // profile's keychain item holds when the caller has just read it, sparing
  // the driver a second look-up; without it the driver may read the
  // keychain, so it is called on a shared worker.
  virtual void prepare(const VPNProfile& /*profile*/, const std::optional<std::string>& /*password*/) {}
  virtual Result<Void> start(const VPNProfile& profile, VPNConnection& connection) = 0;
  virtual void stop(VPNConnection& connection) = 0;
};

// The tunnel of the manager's profile.
class VPNConnection : public std::enable_shared_from_this<VPNConnection> {
 public:
  explicit VPNConnection(std::function<std::shared_ptr<TunnelDriver>()> driver, std::function<VPNProfile()> profile);

  VPNStatus status() const;
  // Fails when there is no enabled saved profile or the driver refuses.
  Result<Void> startVPNTunnel();
  void stopVPNTunnel();
  // For the driver: a new status, announced on the default centre. A
  // tunnel that went down on its own says why as `disconnectError`.
  void report(VPNStatus status, std::optional<Error> disconnectError = std::nullopt);
  // Why the last tunnel went down on its own; none after a stop asked for,
  // and cleared by the next start.
  std::optional<Error> lastDisconnectError() const;

 private:
  const std::function<std::shared_ptr<TunnelDriver>()> driver_;
  const std::function<VPNProfile()> profile_;
  mutable Mutex mutex_;
  VPNStatus status_ VESSORA_GUARDED_BY(mutex_) = VPNStatus::disconnected;
  std::optional<Error> lastDisconnectError_ VESSORA_GUARDED_BY(mutex_);
};

// The system's VPN manager for this application's one profile: a working
// copy that `load` fills from the saved preferences and `save` writes back.
// Completions run on the main queue, as the system delivers them.
class VPNManager : public std::enable_shared_from_this<VPNManager> {
 public:
  using Completion = std::function<void(std::optional<Error>)>;

  static std::shared_ptr<VPNManager> shared();
  static std::shared_ptr<VPNManager> make();

  // The working copy.
  VPNProfile profile() const;
  void setProfile(VPNProfile profile);

  void loadFromPreferences(Completion completion);
  void saveToPreferences(Completion completion);
  void removeFromPreferences(Completion completion);
  // Has the driver ready `profile`, which is about to be saved, as a save
  // does, given the password its keychain item holds, so the driver need
  // not wait for the keychain. Nothing is saved.
  void prepare(const VPNProfile& profile, const std::string& password);
  const std::shared_ptr<VPNConnection>& connection() const { return connection_; }

  // Test controls: the driver, and failures of the next loads or saves.
  void setDriver(std::shared_ptr<TunnelDriver> driver);
  void setPreferencesError(std::optional<Error> error);
  // What the preferences hold.
  std::optional<VPNProfile> savedProfile() const;

 private:
  VPNManager() = default;
  void complete(Completion completion, std::optional<Error> error);

  mutable Mutex mutex_;
  VPNProfile profile_ VESSORA_GUARDED_BY(mutex_);
  std::optional<VPNProfile> saved_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<TunnelDriver> driver_ VESSORA_GUARDED_BY(mutex_);
  std::optional<Error> preferencesError_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<VPNConnection> connection_;
};

// A driver that does what a test tells it: records starts and stops, can
// refuse the next start, and leaves status changes to the test.
class ScriptedTunnelDriver final : public TunnelDriver {
 public:
  void prepare(const VPNProfile& profile, const std::optional<std::string>& password) override;
  // The profile the last `prepare` was given, and whether a password came
  // with it.
  std::optional<VPNProfile> prepared() const;
  bool preparedWithPassword() const;
  Result<Void> start(const VPNProfile& profile, VPNConnection& connection) override;
  void stop(VPNConnection& connection) override;

  std::optional<Error> refuseStart;
  int starts = 0;
  int stops = 0;
  std::optional<VPNProfile> startedWith;

 private:
  mutable Mutex mutex_;
  std::optional<VPNProfile> prepared_ VESSORA_GUARDED_BY(mutex_);
  bool preparedWithPassword_ VESSORA_GUARDED_BY(mutex_) = false;
};

}  // namespace vessora::netext
