#pragma once

#include <memory>
#include <string>

#include "messaging/push/test/faye_peer.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

// The misbehaving push server of testing/faye/hostile.js on 127.0.0.1, run
// by Node for as long as this object lives; see the script for the modes.
class HostilePushPeer {
 public:
  HostilePushPeer(const std::string& mode, int count, std::size_t size, bool eager = false) {
    std::vector<std::string> arguments{(FayePeer::folder() / "hostile.js").string(), "--mode", mode, "--count",
                                       std::to_string(count), "--size", std::to_string(size)};
    if (eager) arguments.push_back("--eager");
    program_ = std::make_unique<SpawnedProgram>("/usr/bin/node", arguments);
    if (auto line = program_->awaitLine("listening ")) port_ = std::stoi(line->substr(10));
  }

  // 0 when the server did not come up.
  int port() const { return port_; }
  std::string endpoint() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/faye"; }
  SpawnedProgram& program() { return *program_; }

 private:
  std::unique_ptr<SpawnedProgram> program_;
  int port_ = 0;
};

}  // namespace vessora::testing
