#pragma once

#include <string>

namespace vessora {

// The three paths the hive needs to start OpenVPN for the application.
class OpenVPNConfiguration {
 public:
  virtual ~OpenVPNConfiguration() = default;
  virtual std::string ovpnPath() const = 0;
  virtual std::string configPath() const = 0;
  virtual std::string credentialsPath() const = 0;
};

}  // namespace vessora
