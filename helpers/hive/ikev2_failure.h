#pragma once

#include <string_view>

#include "intercomm/intercomm_console_client_type.h"

namespace vessora::hive {

// Follows a tunnel's start through the daemon's record of each message sent
// and received, to tell why a start that did not come up failed: a refused
// login only when the server refused it in the login (EAP) exchange.
class IKEv2FailureWatch {
 public:
  // One of the daemon's events of the start: its log group and text.
  void heard(std::string_view group, std::string_view message);
  IKEv2DownReason failure() const;

 private:
  void received(std::string_view payload);

  // The server asked for a login: it had taken the identities.
  bool loginAsked_ = false;
  // The account's credentials went to the server.
  bool credentialsSent_ = false;
  // The server answered the credentials and the client has not gone on:
  // whether that answer took them or refused them is told by what the
  // client does next.
  bool verdictPending_ = false;
  bool loginRefused_ = false;
  bool identityRefused_ = false;
};

}  // namespace vessora::hive
