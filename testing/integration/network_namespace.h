#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/command_runner.h"

namespace vessora::testing {

// A network namespace the test made, removed with its /etc/netns folder
// when the object goes. Its name carries the test's process id, so the
// namespaces of a test that died are swept by the next one.
class NetworkNamespace {
 public:
  explicit NetworkNamespace(const std::string& role);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }
  std::filesystem::path path() const { return "/run/netns/" + name_; }
  // The resolver file programs started by `run` see as /etc/resolv.conf.
  std::filesystem::path resolverFile() const { return etc_ / "resolv.conf"; }

  // A program run inside with its own /etc/resolv.conf, ended after ten
  // seconds at most.
  system::CommandResult run(const std::vector<std::string>& command) const;
  // The command line that starts `command` inside, for a long-running peer.
  std::vector<std::string> exec(const std::vector<std::string>& command) const;
  // Runs `work` on a thread that entered the namespace (network only);
  // false, with nothing run, when the thread could not enter.
  [[nodiscard]] bool inside(const std::function<void()>& work) const;

  // Removes the namespaces of earlier test processes that no longer run,
  // and ends what still runs in them; those of other worlds (other mount
  // namespaces) are left to their own.
  static void sweepAbandoned();

 private:
  std::string name_;
  std::filesystem::path etc_;
};

}  // namespace vessora::testing
