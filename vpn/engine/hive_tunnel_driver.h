#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/data.h"
#include "platform/netext/vpn_manager.h"
#include "intercomm/intercomm_console_client_type.h"
#include "vpn/helper_link/hive_client_protocols.h"

namespace vessora {

// Why an IKEv2 tunnel the hive ran went down on its own.
struct IKEv2DownError {
  IKEv2DownReason reason;
  std::string description() const;
  friend bool operator==(const IKEv2DownError&, const IKEv2DownError&) = default;
};

// The system VPN manager's driver on this system: the hive brings the saved
// profile up with its IKE daemon and reports the tunnel's statuses back,
// which become the connection's. The password is read from the keychain
// item the profile refers to and travels only over the helper link.
class HiveTunnelDriver final : public netext::TunnelDriver,
                               public XPCIKEv2StatusListener,
                               public std::enable_shared_from_this<HiveTunnelDriver> {
  struct Private {
    explicit Private() = default;
  };

 public:
  struct Options {
    std::shared_ptr<XPCIKEv2Client> hive;
    // The password a keychain item's persistent reference leads to.
    std::function<std::optional<std::string>(const Data& reference)> password;
    // PEM certificates the server must chain to; empty for the system's.
    std::string authority;
  };

  // Listens to the hive's IKEv2 statuses from now on.
  static std::shared_ptr<HiveTunnelDriver> make(Options options);
  HiveTunnelDriver(Private, Options options) : options_(std::move(options)) {}

  // The hive readies its IKE daemon with the profile while the system waits
  // before the start.
  void prepare(const netext::VPNProfile& profile, const std::optional<std::string>& password) override;
  Result<Void> start(const netext::VPNProfile& profile, netext::VPNConnection& connection) override;
  void stop(netext::VPNConnection& connection) override;
  void ikev2Status(std::int64_t status, std::int64_t reason) override;

 private:
  struct Prepared {
    netext::VPNProfile profile;
    IKEv2TunnelRequest request;
  };
  // What the hive is asked for `profile`, with `password` or else the one
  // its keychain item holds: absent when that cannot be read.
  std::optional<IKEv2TunnelRequest> requestFor(const netext::VPNProfile& profile,
                                               std::optional<std::string> password) const;
  void hiveLost();

  const Options options_;
  Mutex mutex_;
  // The connection of the running start; statuses go to it.
  std::weak_ptr<netext::VPNConnection> connection_ VESSORA_GUARDED_BY(mutex_);
  // Counts starts and stops, so that a start's late refusal finds itself
  // out of date.
  std::uint64_t starts_ VESSORA_GUARDED_BY(mutex_) = 0;
  // The hive reported on the running start.
  bool reported_ VESSORA_GUARDED_BY(mutex_) = false;
  // The last profile readied, with its password, until the start takes it.
  std::optional<Prepared> prepared_ VESSORA_GUARDED_BY(mutex_);
};

// The keychain's answer to a persistent reference.
std::optional<std::string> keychainPasswordForReference(const Data& reference);

}  // namespace vessora
