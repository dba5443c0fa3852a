#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "vpn/helper_link/open_vpn_configuration.h"
#include "vpn/engine/open_vpn_settings.h"
#include "vpn/engine/vpn_configuration.h"

namespace vessora {

// Writes the OpenVPN client configuration and credentials files the hive
// hands to OpenVPN. Catalogue fields end up in a file that root loads, so a
// server that is not a host name or IP literal, a transport other than UDP or
// TCP, or credentials with line breaks are refused instead of written.
class OpenVPNConfigHelper {
 public:
  // The three paths the hive's start request carries.
  class Configuration final : public OpenVPNConfiguration {
   public:
    Configuration(std::string ovpnPath, std::string configPath, std::string credentialsPath)
        : ovpnPath_(std::move(ovpnPath)), configPath_(std::move(configPath)),
          credentialsPath_(std::move(credentialsPath)) {}
    std::string ovpnPath() const override { return ovpnPath_; }
    std::string configPath() const override { return configPath_; }
    std::string credentialsPath() const override { return credentialsPath_; }

   private:
    std::string ovpnPath_, configPath_, credentialsPath_;
  };

  explicit OpenVPNConfigHelper(OpenVPNSettings settings);

  // Writes both files (owner-only, in the owner-only caches folder) and
  // finds the program. Fails, leaving no file behind, with
  // VPNError::emptyConfiguration when the configuration is not OpenVPN or
  // unsafe, there is no certificate authority, no caches folder or no
  // program, and with VPNError::extended of the ScratchFileError when a file
  // cannot be written.
  Result<Configuration> prepare(const VPNConfiguration& configuration) const;

  // The file texts; absent when a field is unsafe.
  std::optional<std::string> configText(const VPNConfiguration::OVPN& configuration) const;
  static std::optional<std::string> credentialsText(const VPNConfiguration::Spot& spot);

  // Removes the files an earlier run left behind; ours carry a fixed prefix,
  // so other scratch files in the folder stay.
  static void purgeStaleFiles();
  static bool isOurFile(const std::filesystem::path& file);

 private:
  OpenVPNSettings settings_;
};

}  // namespace vessora
