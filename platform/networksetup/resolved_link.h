#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::netsetup {

// Where systemd-resolved keeps its state and the program that talks to it.
struct ResolvedPaths {
  std::filesystem::path runtimeFolder = "/run/systemd/resolve";
  std::filesystem::path resolvectl = "/usr/bin/resolvectl";
};

// The resolvectl to set link DNS through, none where resolved does not run.
// Its runtime folder alone can outlive a stopped service, so resolvectl
// must also answer a read of the links' servers.
std::optional<std::filesystem::path> resolvedControl(const ResolvedPaths& paths);

// The addresses in what `resolvectl dns LINK` prints ("Link 2 (eth0): ..."),
// without the port, interface or server name resolved may attach to one.
std::vector<std::string> linkServers(std::string_view listing);

}  // namespace vessora::netsetup
