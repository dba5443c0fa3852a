#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/base/result.h"

namespace vessora::system {

// Why a helper could not be started or stopped; the text says which step.
struct HelperServiceError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const HelperServiceError&) const = default;
};

// Where systemd says it manages the system.
inline constexpr const char* kSystemdMarker = "/run/systemd/system";

// How installed helpers run as system services, apart from any application.
class HelperService {
 public:
  struct Job {
    std::string label;
    // The installed program (an absolute path), then its arguments.
    std::vector<std::string> programArguments;
    // The daemon description; the supervisor restarts the job only while it
    // is there.
    std::filesystem::path description;
  };

  virtual ~HelperService() = default;
  // The name the helpers' settings record, so the helper that removes
  // another stops it the same way.
  virtual std::string kind() const = 0;
  // Starts the job in place of a running one; succeeds once it serves.
  virtual Result<Void> start(const Job& job) = 0;
  // Stops the job for good; quiet when it does not run.
  virtual void stop(const std::string& label) = 0;
  // Tells the service manager that unit files changed.
  virtual void reload() {}
  // Where the service manager is a program of the installation's own, has
  // the job's run by one that runs the program as it is installed now (an
  // update replaced it): the helper is started anew under it. Nothing when
  // the job does not run, or where the system's own manager runs it.
  virtual Result<Void> renew(const Job&) { return Void{}; }
};

// Units of the system's systemd, driven with systemctl.
class SystemdHelperService final : public HelperService {
 public:
  static constexpr const char* kKind = "systemd";
  explicit SystemdHelperService(std::string systemctl) : systemctl_(std::move(systemctl)) {}

  std::string kind() const override { return kKind; }
  // Reloads the units, then enables the job's unit and (re)starts it.
  Result<Void> start(const Job& job) override;
  // Stops the unit, then disables it.
  void stop(const std::string& label) override;
  void reload() override;

 private:
  std::string systemctl_;
};

// Where systemd does not run: each helper is kept running by a supervisor
// process of its own, started in a session of its own so that it outlives
// whoever installed it. Its process id is noted in the runtime folder.
class SupervisedHelperService final : public HelperService {
 public:
  static constexpr const char* kKind = "supervisor";
  struct Options {
    // The program whose "supervise" command keeps one helper running.
    std::filesystem::path supervisor;
    // Root's folder for the supervisors' notes and logs.
    std::filesystem::path runtimeFolder;
    std::chrono::milliseconds readyWait = std::chrono::seconds(30);
    std::chrono::milliseconds stopWait = std::chrono::seconds(10);
  };
  explicit SupervisedHelperService(Options options) : options_(std::move(options)) {}

  std::string kind() const override { return kKind; }
  Result<Void> start(const Job& job) override;
  void stop(const std::string& label) override;
  // A supervisor started from the supervisor program's path that runs is
  // replaced by one of the program as it is now.
  Result<Void> renew(const Job& job) override;

  // The note of a label's supervisor.
  std::filesystem::path recordPath(const std::string& label) const;
  // Its log: the supervisor's lines and its helper's output.
  std::filesystem::path logPath(const std::string& label) const;

 private:
  // The process of the label's supervisor, held by a descriptor, when one
  // runs.
  std::optional<std::pair<pid_t, Descriptor>> runningSupervisor(const std::string& label) const;

  Options options_;
};

// The arguments the supervisor program gets for `job`, after its own path.
std::vector<std::string> superviseArguments(const HelperService::Job& job, const std::filesystem::path& record,
                                            const std::filesystem::path& log);

// The body of the supervisor program's "supervise" command, for the
// arguments superviseArguments made: keeps the job running, writes "ready"
// on standard output once it serves (then lets go of it), and returns when
// SIGTERM stops it or once the job has ended for good. Its own lines and
// whatever the helper writes go to the bounded log it is given.
int runSupervisor(const std::vector<std::string>& arguments);

}  // namespace vessora::system
