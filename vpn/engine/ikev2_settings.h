#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "ikev2" section of the deployment settings: the name the provider's
// IKEv2 servers carry in their certificates, the certificate authority they
// chain to when it is not one the system trusts, and the IKE daemon the
// hive runs.
struct IKEv2Settings {
  static constexpr const char* kDefaultRemoteIdentifier = "vpn.vessora.net";
  static constexpr const char* kDefaultDaemon = "/usr/sbin/charon-systemd";

  std::string remoteIdentifier = kDefaultRemoteIdentifier;
  // PEM text; empty: the system's trust store.
  std::string caCertificate;
  std::filesystem::path daemon = kDefaultDaemon;

  static Result<IKEv2Settings> decode(const coding::Decoder& decoder);

  // Whether this machine has the IKE daemon at all.
  bool daemonInstalled() const;
};

}  // namespace vessora
