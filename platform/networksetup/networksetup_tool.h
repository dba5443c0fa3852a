#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/networksetup/network_services.h"

namespace vessora::netsetup {

// What the commands work on: this system's services and where their DNS
// servers go: the links of systemd-resolved through `resolvectl` where it
// runs, else the resolver file.
struct ServiceSystem {
  std::vector<NetworkService> services;
  std::filesystem::path resolverFile;
  std::optional<std::filesystem::path> resolvectl;
};

// The network-service commands our helper runs:
//   -listnetworkserviceorder
//   -getdnsservers SERVICE
//   -setdnsservers SERVICE (ADDRESS... | Empty)
// Writes what the command prints and returns the exit status; a refused
// command writes one line to `error` and changes nothing.
int runNetworksetup(const std::vector<std::string>& arguments, const ServiceSystem& system, std::ostream& output,
                    std::ostream& error);

}  // namespace vessora::netsetup
