#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class NetworkNamespace;

// A DNS server in a network namespace of the test's: Debian's dnsmasq, run
// in the foreground with no configuration but its command line, answering
// for the names it is given and nothing else (no upstream, no hosts file).
class NameServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/dnsmasq";

  // Why it cannot run here; empty when it can.
  static std::string unavailableReason();

  // Host name and its IPv4 address.
  using Record = std::pair<std::string, std::string>;

  // Listens on port 53 of each of `addresses`, which must already be the
  // namespace's.
  NameServer(const NetworkNamespace& where, const std::vector<std::string>& addresses,
             const std::vector<Record>& records);
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  bool ready() const { return ready_; }
  // What it wrote, for a failure's message.
  std::string log() const;

 private:
  std::unique_ptr<SpawnedProgram> program_;
  bool ready_ = false;
};

}  // namespace vessora::testing
