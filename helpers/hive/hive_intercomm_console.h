#pragma once

#include <string>

#include "intercomm/intercomm_console_client_type.h"

namespace vessora {

// How the parts of a connection's exported object reach the application's
// console: the text is sent without waiting, or dropped when no client is
// attached.
class HiveIntercommConsole {
 public:
  virtual ~HiveIntercommConsole() = default;
  virtual void console(const std::string& message) = 0;
  virtual void ikev2Status(IKEv2Status status, IKEv2DownReason reason) = 0;
  // The OpenVPN child ended on its own, with exit status `status`.
  virtual void openVPNEnded(int status) = 0;
};

}  // namespace vessora
