#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helpers/hive/open_vpn_record.h"

namespace vessora::hive {

class IKEDaemon;
class IKEDaemonSlot;

// The hive's IKE daemons: one for each tunnel owner (an application's link),
// each with a folder and a note of its own under one folder that is root's
// alone, of which one runs at a time.
class IKEDaemons {
 public:
  struct Options {
    std::filesystem::path program;
    std::filesystem::path folder;
    std::function<void(const std::string&)> log;
  };

  explicit IKEDaemons(Options options);

  // The daemons a killed hive left behind: the noted ones, and any other an
  // earlier hive started from a configuration in the folder (one whose hive
  // was killed before its note was written, or one of an older hive).
  std::vector<ProcessStart> leftovers() const;
  // Removes what they left in the folder, once they have ended: a killed
  // hive's daemons end without their configurations and control sockets
  // going with them, and nothing else would ever remove them.
  void removeLeftovers();
  // The daemon of one more tunnel owner.
  std::shared_ptr<IKEDaemon> make();

 private:
  const Options options_;
  const std::shared_ptr<IKEDaemonSlot> slot_;
  std::atomic<unsigned> made_{0};
};

}  // namespace vessora::hive
