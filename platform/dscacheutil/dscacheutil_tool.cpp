/*
 * Handles two dscacheutil command lines, a cache flush and a host query, with whatever a
 * ResolverSystem supplies, so the argument handling itself touches neither the network nor other
 * processes. thisSystem fills that struct with a getaddrinfo lookup, the flush command found at
 * that moment, and a runner that starts the command. A flush reports through its exit status and a
 * query through its output.
 */
#include "platform/dscacheutil/dscacheutil_tool.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <filesystem>

#include "platform/system/command_runner.h"

namespace vessora::dscache {

int runDscacheutil(const std::vector<std::string>& arguments, const ResolverSystem& system, std::ostream& output,
                   std::ostream& error) {
  if (arguments == std::vector<std::string>{"-flushcache"}) {
    if (!system.flushCommand) return 0;
    const int status = system.run(*system.flushCommand);
    if (status != 0) error << "dscacheutil: " << system.flushCommand->front() << " failed\n";
    // The command's own status is folded into 1, so a flush command that exits with 3 still gives
    // 1 here.
    return status == 0 ? 0 : 1;
  }
  if (arguments.size() == 5 && arguments[0] == "-q" && arguments[1] == "host" && arguments[2] == "-a" &&
      arguments[3] == "name" && !arguments[4].empty()) {
    // A name with no addresses prints nothing and still returns 0; the caller sees the miss as
    // empty output.
    for (const std::string& address : system.resolve(arguments[4])) {
      output << "name: " << arguments[4] << "\nip_address: " << address << "\n\n";
    }
    return 0;
  }
  error << "dscacheutil: unsupported arguments\n";
  return 1;
}

namespace {

std::vector<std::string> resolveIPv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // With no socket type set, getaddrinfo may list one address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    // Skips repeats while keeping the resolver's order.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return addresses;
}

std::optional<std::vector<std::string>> runningCacheFlush() {
  // Passing an error_code keeps exists from throwing; a path that cannot be checked counts as
  // absent.
  std::error_code ignored;
  if (std::filesystem::exists("/run/systemd/resolve/io.systemd.Resolve", ignored) &&
      std::filesystem::exists("/usr/bin/resolvectl", ignored)) {
    return std::vector<std::string>{"/usr/bin/resolvectl", "flush-caches"};
  }
  // Reached only when the resolvectl pair is incomplete, so at most one cache is flushed.
  if (std::filesystem::exists("/run/nscd/socket", ignored) && std::filesystem::exists("/usr/sbin/nscd", ignored)) {
    return std::vector<std::string>{"/usr/sbin/nscd", "--invalidate=hosts"};
  }
  return std::nullopt;
}

}  // namespace

ResolverSystem thisSystem() {
  return {resolveIPv4, runningCacheFlush(), [](const std::vector<std::string>& command) {
            const auto result = system::runCommand(command.front(), {command.begin() + 1, command.end()});
            // A run that yields no exit status counts as a failure.
            return result.status.value_or(1);
          }};
}

}  // namespace vessora::dscache
