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

enum class IKEDaemonError { refused, cannotStart, noControlSocket, busy };
std::string describe(IKEDaemonError error);

// The variable that names a daemon's configuration: what the hive's
// leftover sweep finds its daemons by.
inline constexpr char kIKEDaemonConfigurationVariable[] = "STRONGSWAN_CONF";

// Which of the hive's IKE daemons may run: one tunnel owner's at a time, as
// two tunnels would fight over the default route, and the kill switch
// follows one tunnel.
class IKEDaemonSlot {
 public:
  // False while another holder has it.
  bool claim(const void* holder);
  bool holds(const void* holder);
  // Only the holder lets go.
  void release(const void* holder);

 private:
  Mutex mutex_;
  const void* holder_ VESSORA_GUARDED_BY(mutex_) = nullptr;
};

// One IKE daemon of this hive: its own configuration and a control socket in
// a folder only root can enter, so no other process on the machine can
// drive it. It lives for one tunnel: its tunnel device and routes go with
// it.
class IKEDaemon {
 public:
  struct Options {
    // Root-owned and not writable by others, or it is not run.
    std::filesystem::path program;
    // Root's alone, in a parent that is root's alone; both made when missing.
    std::filesystem::path folder;
    // Written before the daemon can run, where a hive started after this
    // one was killed finds the daemon left; a daemon that cannot be noted
    // does not run.
    std::shared_ptr<OpenVPNRecord> record;
    // Held while the daemon runs; none runs it whenever asked.
    std::shared_ptr<IKEDaemonSlot> slot;
    std::function<void(const std::string&)> log;
  };

  explicit IKEDaemon(Options options);
  ~IKEDaemon();
  IKEDaemon(const IKEDaemon&) = delete;
  IKEDaemon& operator=(const IKEDaemon&) = delete;

  // A fresh daemon, once its control socket answers: the one running before
  // is stopped first. `busy` while another daemon holds the slot.
  Result<Void> start(std::chrono::milliseconds limit);
  void stop();
  std::filesystem::path controlSocket() const;

 private:
  Result<Void> startLocked(std::chrono::milliseconds limit) VESSORA_REQUIRES(mutex_);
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
