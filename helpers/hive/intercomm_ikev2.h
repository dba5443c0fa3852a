#pragma once

#include <memory>

#include "helpers/hive/hive_environment.h"
#include "intercomm/intercomm_ikev2_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

class HiveIntercommConsole;
namespace hive {
class IKEv2Tunnel;
}

// The IKEv2 part of a connection: at most one tunnel, whose statuses go to
// the application's console as they come. A tunnel of another connection
// gives way to a newer one, as two tunnels would fight over the routes.
class IntercommIKEv2 final : public IntercommIKEv2Type, public std::enable_shared_from_this<IntercommIKEv2> {
 public:
  // Out of line, where the tunnel's type is whole.
  IntercommIKEv2(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment);
  // Closes a tunnel the connection still holds.
  ~IntercommIKEv2() override;

  void ikev2StartWithServer(std::string server, std::string identifier, std::string username, std::string password,
                            std::string authority, IKEv2Completion completion) override;
  void ikev2StopWithCompletion(IKEv2Completion completion) override;

 private:
  std::weak_ptr<HiveIntercommConsole> client_;
  HiveEnvironment environment_;
  // Requests of one connection come one at a time; the tunnel's own thread
  // never touches this.
  std::unique_ptr<hive::IKEv2Tunnel> tunnel_;
};

}  // namespace vessora
