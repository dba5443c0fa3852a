#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vessora {

// The statuses of an IKEv2 tunnel, numbered as the system VPN manager's.
enum class IKEv2Status : std::int64_t { invalid, disconnected, connecting, connected, reasserting, disconnecting };

// Why an IKEv2 tunnel went down.
enum class IKEv2DownReason : std::int64_t {
  none,
  // The server refused the account's name or password.
  authenticationFailed,
  // No tunnel came up: the server did not answer, its certificate did not
  // check out, or it refused the proposals.
  negotiationFailed,
  // A tunnel that was up was closed by the server or stopped answering.
  dropped,
  // The IKE daemon could not be started or ended on its own.
  daemonFailed,
  // The server refused the identities before any login: the name it was
  // asked to carry, or the client's.
  identityRefused,
};

// What the application exports to a helper on the same connection.
class IntercommConsoleClientType {
 public:
  virtual ~IntercommConsoleClientType() = default;

  virtual void logWithMessage(std::string message, std::function<void()> completion) = 0;
  virtual void consoleWithMessage(std::string message, std::function<void()> completion) = 0;
  virtual void errorWithMessage(std::string message, std::int64_t errNo, std::function<void()> completion) = 0;
  // The IKEv2 tunnel's status (`IKEv2Status`) and, once it is down, why.
  virtual void ikev2StatusWithStatus(std::int64_t status, std::int64_t reason, std::function<void()> completion) = 0;
  // The OpenVPN the hive ran for this connection ended without being asked
  // to; `status` is its exit status (128 + the signal for one killed).
  // Sent once per such end.
  virtual void openVPNEndedWithStatus(std::int64_t status, std::function<void()> completion) = 0;
};

}  // namespace vessora
