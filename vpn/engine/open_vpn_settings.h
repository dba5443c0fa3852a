#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "openVPN" section of the deployment settings: which OpenVPN the hive is
// asked to run (it must be the one the hive itself accepts) and the file with
// the provider's certificate authority, which differs per deployment.
struct OpenVPNSettings {
  // Empty: the "openvpn" beside the application's executable.
  std::filesystem::path program;
  // PEM text; empty when the deployment names no file, and then no
  // configuration can be written.
  std::string caCertificate;
  // Where it was read from, to say so when it is empty.
  std::filesystem::path caCertificateFile;

  static Result<OpenVPNSettings> decode(const coding::Decoder& decoder);

  std::filesystem::path programPath() const;
};

}  // namespace vessora
