#pragma once

#include <cstdint>
#include <memory>

#include "helpers/hive/hive_environment.h"
#include "intercomm/intercomm_open_vpn_type.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

class HiveIntercommConsole;
namespace system {
class RunningCommand;
}

// The OpenVPN part of a connection: at most one child at a time, whose
// output goes to the application's console as it comes.
class IntercommOpenVPN final : public IntercommOpenVPNType, public std::enable_shared_from_this<IntercommOpenVPN> {
 public:
  IntercommOpenVPN(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment)
      : client_(std::move(client)), environment_(std::move(environment)) {}

  void connectWithType(HiveVPNType type, std::string ovpnPath, std::string configPath, std::string credentialsPath,
                       OpenVPNCompletion completion) override;
  void disconnectWithCompletion(OpenVPNCompletion completion) override;
  void isConnectedWithCompletion(std::function<void(bool)> completion) override;

 private:
  bool mayRun(const std::string& program) const;
  void childEnded(std::uint64_t generation, int status);

  std::weak_ptr<HiveIntercommConsole> client_;
  HiveEnvironment environment_;
  // Guards the held child: the runner's thread reports its end while
  // requests come on the connection's queue.
  Mutex mutex_;
  std::shared_ptr<system::RunningCommand> command_ VESSORA_GUARDED_BY(mutex_);
  // Which start the held child belongs to, so that a late end of an earlier
  // child leaves a newer one held.
  std::uint64_t generation_ VESSORA_GUARDED_BY(mutex_) = 0;
};

}  // namespace vessora
