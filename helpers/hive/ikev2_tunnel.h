#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "intercomm/intercomm_console_client_type.h"
#include "platform/base/result.h"

namespace vessora::netext {
class ViciClient;
}

namespace vessora::hive {

class IKEDaemon;

// What one IKEv2 tunnel is made of, already checked.
struct IKEv2Profile {
  std::string server;
  // The name the server's certificate must carry.
  std::string identifier;
  std::string username;
  std::string password;
  // DER certificates the server's certificate may chain to.
  std::vector<std::string> authorities;

  friend bool operator==(const IKEv2Profile&, const IKEv2Profile&) = default;
};

enum class IKEv2TunnelError { daemon, refused };
std::string describe(IKEv2TunnelError error);

// One tunnel through the hive's IKE daemon: the daemon is started fresh and
// given the profile, then a thread of the tunnel's own brings it up and
// follows it until it is down, reporting each status as it goes. The
// password reaches the daemon over its control socket only.
class IKEv2Tunnel {
 public:
  using Report = std::function<void(IKEv2Status status, IKEv2DownReason reason)>;

  // The daemon holds the profile and the tunnel waits for `run`.
  static Result<std::unique_ptr<IKEv2Tunnel>> prepare(std::shared_ptr<IKEDaemon> daemon, const IKEv2Profile& profile,
                                                      std::function<void(const std::string&)> log);
  ~IKEv2Tunnel();
  IKEv2Tunnel(const IKEv2Tunnel&) = delete;
  IKEv2Tunnel& operator=(const IKEv2Tunnel&) = delete;

  // Brings the tunnel up; `report` hears every status from here on, on the
  // tunnel's thread, ending with `disconnected` unless it is stopped.
  void run(Report report);
  // Closes the tunnel, tells the server and stops the daemon; nothing is
  // reported after it returns.
  void stop();

 private:
  IKEv2Tunnel(std::shared_ptr<IKEDaemon> daemon, std::unique_ptr<netext::ViciClient> control,
              std::unique_ptr<netext::ViciClient> events, std::function<void(const std::string&)> log);
  void follow(const Report& report);

  std::shared_ptr<IKEDaemon> daemon_;
  std::unique_ptr<netext::ViciClient> control_;
  std::unique_ptr<netext::ViciClient> events_;
  std::function<void(const std::string&)> log_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vessora::hive
