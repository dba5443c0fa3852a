#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vessora::dscache {

// What the commands reach on this system.
struct ResolverSystem {
  // The IPv4 addresses a host name resolves to, in the resolver's order.
  std::function<std::vector<std::string>(const std::string& name)> resolve;
  // The command that empties the running resolver cache, when one runs.
  std::optional<std::vector<std::string>> flushCommand;
  // Runs a command; its exit status.
  std::function<int(const std::vector<std::string>& command)> run;
};

// The directory-cache commands our helper runs:
//   -flushcache               empties the resolver cache (nothing to do without one)
//   -q host -a name NAME      prints "name: NAME" and "ip_address: A" per address
int runDscacheutil(const std::vector<std::string>& arguments, const ResolverSystem& system, std::ostream& output,
                   std::ostream& error);

// This system: getaddrinfo, and systemd-resolved or nscd where they run.
ResolverSystem thisSystem();

}  // namespace vessora::dscache
