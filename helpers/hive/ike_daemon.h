#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"

namespace vessora::system {
class RunningCommand;
}

namespace vessora::hive {

class OpenVPNRecord;

enum class IKEDaemonError { refused, cannotStart, noControlSocket };
std::string describe(IKEDaemonError error);

// The IKE daemon this hive runs: one of its own, with its own configuration
// and a control socket in a folder only root can enter, so no other process
// on the machine can drive it. It lives for one tunnel: its tunnel device
// and routes go with it.
class IKEDaemon {
 public:
  struct Options {
    // Root-owned and not writable by others, or it is not run.
    std::filesystem::path program;
    // Root's alone; made when missing.
    std::filesystem::path folder;
    // Where a hive started after this one was killed finds the daemon left.
    std::shared_ptr<OpenVPNRecord> record;
    std::function<void(const std::string&)> log;
  };

  explicit IKEDaemon(Options options);
  ~IKEDaemon();
  IKEDaemon(const IKEDaemon&) = delete;
  IKEDaemon& operator=(const IKEDaemon&) = delete;

  // A fresh daemon, once its control socket answers: the one running before
  // is stopped first.
  Result<Void> start(std::chrono::milliseconds limit);
  void stop();
  std::filesystem::path controlSocket() const;
  // Ends a daemon a killed hive left behind, and removes its configuration
  // and control socket.
  void stopLeftover();

 private:
  void stopLocked() VESSORA_REQUIRES(mutex_);

  const Options options_;
  Mutex mutex_;
  std::shared_ptr<system::RunningCommand> command_ VESSORA_GUARDED_BY(mutex_);
};

// The configuration the daemon starts with: the plug-ins an IKEv2 client
// with EAP needs, user-space ESP on a TUN device (named "ipsec" and a
// number), ephemeral local ports so that no IKE server on the machine is in
// the way, the control socket at `socket`, and log lines on standard error.
std::string ikeDaemonConfiguration(const std::filesystem::path& socket);

}  // namespace vessora::hive
