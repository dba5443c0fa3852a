#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ipc/value.h"

namespace vessora {

// IKEv2 tunnel requests of the hive, which runs an IKE daemon of its own for
// them. A start is answered once the daemon has the connection and is asked
// to bring it up; its progress reaches the console client as statuses. A
// prepare readies the daemon with the connection, nothing more, so that a
// start of the same values soon after only brings it up; what is not
// started soon goes again.
class IntercommIKEv2Type {
 public:
  using IKEv2Completion = std::function<void(std::optional<ipc::RemoteError>)>;

  virtual ~IntercommIKEv2Type() = default;

  // `authority`: PEM certificates the server's certificate must chain to;
  // empty for the system's trust store.
  virtual void ikev2PrepareWithServer(std::string server, std::string identifier, std::string username,
                                      std::string password, std::string authority, IKEv2Completion completion) = 0;
  virtual void ikev2StartWithServer(std::string server, std::string identifier, std::string username,
                                    std::string password, std::string authority, IKEv2Completion completion) = 0;
  virtual void ikev2StopWithCompletion(IKEv2Completion completion) = 0;
};

}  // namespace vessora
