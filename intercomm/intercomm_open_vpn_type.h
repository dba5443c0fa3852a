/*
 * Abstract calls that connect, disconnect and query OpenVPN, each answering through its callback
 * rather than a return value; connecting and disconnecting report an error, or an empty optional
 * when there is none.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "intercomm/hive_vpn_type.h"
#include "platform/ipc/value.h"

namespace vessora {

// OpenVPN process requests of the hive.
class IntercommOpenVPNType {
 public:
  using OpenVPNCompletion = std::function<void(std::optional<ipc::RemoteError>)>;

  virtual ~IntercommOpenVPNType() = default;

  virtual void connectWithType(HiveVPNType type, std::string ovpnPath, std::string configPath,
                               std::string credentialsPath, OpenVPNCompletion completion) = 0;
  virtual void disconnectWithCompletion(OpenVPNCompletion completion) = 0;
  virtual void isConnectedWithCompletion(std::function<void(bool)> completion) = 0;
};

}  // namespace vessora
