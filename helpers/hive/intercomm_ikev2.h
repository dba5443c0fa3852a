#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "helpers/hive/hive_environment.h"
#include "intercomm/intercomm_ikev2_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

class HiveIntercommConsole;
namespace hive {
class IKEDaemon;
class IKEv2Tunnel;
struct IKEv2Profile;
}

// The IKEv2 part of a connection: at most one tunnel, in an IKE daemon of
// the connection's own, whose statuses go to the application's console as
// they come. While another connection's daemon runs, this one's is refused:
// two tunnels would fight over the routes, and a tunnel is never taken from
// the application that runs it. A readied tunnel that is not started within
// a few seconds is stopped, so a start the application gave up leaves no
// daemon behind.
class IntercommIKEv2 final : public IntercommIKEv2Type, public std::enable_shared_from_this<IntercommIKEv2> {
 public:
  // Out of line, where the tunnel's type is whole.
  IntercommIKEv2(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment);
  // Closes a tunnel the connection still holds.
  ~IntercommIKEv2() override;

  void ikev2PrepareWithServer(std::string server, std::string identifier, std::string username,
                              std::string password, std::string authority, IKEv2Completion completion) override;
  void ikev2StartWithServer(std::string server, std::string identifier, std::string username, std::string password,
                            std::string authority, IKEv2Completion completion) override;
  void ikev2StopWithCompletion(IKEv2Completion completion) override;

 private:
  // The checked profile of a request; absent, and logged, when it is refused.
  std::optional<hive::IKEv2Profile> profileOf(std::string server, std::string identifier, std::string username,
                                              std::string password, std::string authority) const;
  // Takes the readied tunnel away from its expiry, once a readying under
  // way has ended: the one of `profile` when it is that, else none, and one
  // readied for other values is stopped.
  std::unique_ptr<hive::IKEv2Tunnel> takePrepared(const hive::IKEv2Profile* profile);
  // Keeps `tunnel` readied for `profile` until a start takes it or it expires.
  void keepPrepared(std::unique_ptr<hive::IKEv2Tunnel> tunnel, hive::IKEv2Profile profile);
  void expire(std::stop_token stop);

  std::weak_ptr<HiveIntercommConsole> client_;
  HiveEnvironment environment_;
  // None where the hive runs no IKE daemon.
  std::shared_ptr<hive::IKEDaemon> daemon_;
  // Requests of one connection come one at a time; the tunnel's own thread
  // never touches this.
  std::unique_ptr<hive::IKEv2Tunnel> tunnel_;
  // The readied tunnel, shared with its expiry's thread, whose wait only
  // the expiry's own stop request ends early.
  std::mutex preparedMutex_;
  std::condition_variable_any expiryWait_;
  std::unique_ptr<hive::IKEv2Tunnel> prepared_;
  std::unique_ptr<hive::IKEv2Profile> preparedProfile_;
  // Set by the readying's thread, or on the requests' turn once that ended.
  std::jthread expiry_;
  // The daemon's start takes the better part of a second on a busy machine:
  // it runs beside the connection's later requests, and what needs its
  // tunnel waits for it. Touched on the requests' turn only.
  std::jthread readying_;
};

}  // namespace vessora
