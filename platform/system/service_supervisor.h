#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/dispatch/clock.h"

namespace vessora::system {

enum class SupervisorError {
  // The program could not be started.
  cannotStart,
  // It was started as often as the start limit allows within its interval.
  startLimit,
  // It ended, or did not say it serves, within the wait.
  notReady,
  // Run as root, the program or a folder above it is not root's alone.
  untrustedProgram,
};
std::string describe(SupervisorError error);

// Keeps helper daemons running the way the system's service manager would:
// starts a job's program, restarts it when it ends while its daemon
// description is still in place, and stops it on request. A job that keeps
// ending right after it starts is given up, as systemd's start limit does,
// and a restart that fails is reported as a diagnostic. As root it starts
// only programs that no other user can change.
class ServiceSupervisor {
 public:
  struct Job {
    std::string label;
    // The program (an absolute path), then its arguments.
    std::vector<std::string> programArguments;
    // The daemon description; once it is gone the job is not restarted.
    std::filesystem::path description;
    // Text the program writes on standard output once it serves.
    std::string readyText;
  };
  struct Options {
    dispatch::Duration restartDelay = dispatch::seconds(0.5);
    int startLimit = 5;
    dispatch::Duration startLimitInterval = dispatch::seconds(10);
    // Real time a start waits for the program to serve, and a stop for it
    // to end before it is killed.
    std::chrono::milliseconds readyWait = std::chrono::seconds(10);
    std::chrono::milliseconds stopWait = std::chrono::seconds(5);
    // Gets what the programs write on either stream, in whole lines as they
    // arrive (the last one of a run given its line break), on a thread of
    // the program's; by default it is dropped.
    std::function<void(std::string_view)> programOutput;
  };

  static std::shared_ptr<ServiceSupervisor> make(Options options);
  static std::shared_ptr<ServiceSupervisor> make() { return make(Options{}); }
  ~ServiceSupervisor();
  ServiceSupervisor(const ServiceSupervisor&) = delete;
  ServiceSupervisor& operator=(const ServiceSupervisor&) = delete;

  // Starts `job`, ending a run of the same label first, and waits until it
  // serves.
  Result<Void> start(Job job);
  // Ends the job for good.
  void stop(const std::string& label);
  // Waits until the job has been started at least `starts` times and its
  // current run serves.
  bool awaitReady(const std::string& label, std::chrono::milliseconds wait, int starts = 1);
  // The process of the job's current run.
  std::optional<pid_t> pid(const std::string& label) const;
  // Whether the job runs or is about to be restarted; false once it ended
  // for good (stopped, its description gone, or given up).
  bool active(const std::string& label) const;
  // How often the job has been started, restarts included.
  int starts(const std::string& label) const;

  struct State;

 private:
  explicit ServiceSupervisor(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vessora::system
