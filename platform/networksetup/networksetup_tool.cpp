/*
 * Carries out the `networksetup` commands that list services and read or set their DNS servers.
 * `runNetworksetup` picks the command, and its helpers throw `Refusal`, which becomes one error
 * line and exit status 1. When `resolvectl` is available, servers are read and set per link by
 * running it; otherwise they are kept by service name in the resolver file. Service name and
 * addresses are checked before either path changes anything.
 */
#include "platform/networksetup/networksetup_tool.h"

#include <strings.h>

#include <algorithm>

#include "platform/base/ip_address.h"
#include "platform/networksetup/pinned_resolver.h"
#include "platform/networksetup/resolved_link.h"
#include "platform/networksetup/resolver_file.h"
#include "platform/system/command_runner.h"

namespace vessora::netsetup {

namespace {

// Not derived from std::exception; other exceptions pass through `runNetworksetup` uncaught.
struct Refusal {
  std::string message;
};

// The result refers into `system.services`, so it must not outlive `system`. Names match exactly,
// including case.
const NetworkService& checkService(const ServiceSystem& system, const std::string& name) {
  const auto found = std::find_if(system.services.begin(), system.services.end(),
                                  [&](const NetworkService& service) { return service.name == name; });
  if (found == system.services.end()) throw Refusal{name + " is not a recognized network service."};
  return *found;
}

// Needs `system.resolvectl` to be set and at least two arguments, since the failure message reads
// the second.
std::string resolvectl(const ServiceSystem& system, const std::vector<std::string>& arguments) {
  const auto result = system::runCommand(*system.resolvectl, arguments);
  if (!result.failed()) return result.output;
  std::string why = result.error.substr(0, result.error.find('\n'));
  if (why.empty()) why = result.status ? "exit status " + std::to_string(*result.status) : "could not start";
  throw Refusal{"resolvectl " + arguments.front() + " " + arguments[1] + " failed: " + why};
}

void printServers(const std::string& name, const std::vector<std::string>& servers, std::ostream& output) {
  if (servers.empty()) output << "There aren't any DNS Servers set on " << name << ".\n";
  for (const std::string& server : servers) output << server << "\n";
}

// The link's servers take every query (the "~." routing domain), not only
// those for its own search domains. Should the domain step fail, the link's
// servers go back to what they were so no half-pinned link is left.
void setLinkServers(const ServiceSystem& system, const std::string& link, const std::vector<std::string>& servers) {
  // Read before the first change: if this fails, the link is still untouched.
  const std::vector<std::string> before = linkServers(resolvectl(system, {"dns", link}));
  std::vector<std::string> set = {"dns", link};
  set.insert(set.end(), servers.begin(), servers.end());
  resolvectl(system, set);
  try {
    resolvectl(system, {"domain", link, "~."});
  } catch (const Refusal&) {
    std::vector<std::string> back = {"dns", link};
    if (before.empty()) back.push_back("");  // resolvectl's way to clear the list
    back.insert(back.end(), before.begin(), before.end());
    // Run directly, because the helper would throw on a failed restore and hide the error that led
    // here.
    system::runCommand(*system.resolvectl, back);
    throw;
  }
}

PinnedResolver current(const ResolverFile& file) {
  auto text = file.read();
  if (!text) throw Refusal{text.error().description()};
  if (auto pinned = PinnedResolver::read(*text)) return *pinned;
  // A file without pins becomes the base text with an empty service map.
  return PinnedResolver{*text, {}};
}

void getServers(const ServiceSystem& system, const std::string& name, std::ostream& output) {
  const NetworkService& service = checkService(system, name);
  if (system.resolvectl) return printServers(name, linkServers(resolvectl(system, {"dns", service.device})), output);
  const PinnedResolver pinned = current(ResolverFile(system.resolverFile));
  const auto found = pinned.services.find(name);
  printServers(name, found == pinned.services.end() ? std::vector<std::string>{} : found->second, output);
}

void setServers(const ServiceSystem& system, const std::string& name, const std::vector<std::string>& servers) {
  const NetworkService& service = checkService(system, name);
  if (servers.empty()) throw Refusal{"no DNS servers given for " + name};
  // The word counts only when it stands alone, in any letter case; next to other servers it goes
  // through the address check like them.
  const bool clear = servers.size() == 1 && ::strcasecmp(servers.front().c_str(), "empty") == 0;
  if (!clear) {
    // The whole list is checked first, so a bad second address cannot leave the first one applied.
    for (const std::string& server : servers) {
      if (!isIPAddress(server)) throw Refusal{"not an IP address: " + server};
    }
  }
  if (system.resolvectl) {
    if (clear) {
      // Reverting also drops the "~." domain that `setLinkServers` added, which emptying the
      // server list alone would leave behind.
      resolvectl(system, {"revert", service.device});
    } else {
      setLinkServers(system, service.device, servers);
    }
    return;
  }
  const ResolverFile file(system.resolverFile);
  PinnedResolver pinned = current(file);
  const std::string before = pinned.render();
  if (clear) {
    pinned.services.erase(name);
  } else {
    pinned.services[name] = servers;
  }
  const std::string after = pinned.render();
  // Clearing a service that has no pin, or setting the same servers again, renders the same text
  // and leaves the file unwritten.
  if (after == before) return;
  auto written = file.write(after);
  if (!written) throw Refusal{written.error().description()};
}

}  // namespace

int runNetworksetup(const std::vector<std::string>& arguments, const ServiceSystem& system, std::ostream& output,
                    std::ostream& error) {
  try {
    if (arguments == std::vector<std::string>{"-listnetworkserviceorder"}) {
      output << serviceOrderListing(system.services);
    } else if (arguments.size() == 2 && arguments[0] == "-getdnsservers") {
      getServers(system, arguments[1], output);
    } else if (arguments.size() >= 2 && arguments[0] == "-setdnsservers") {
      // Two arguments are let through so that a missing server list gets the message from
      // `setServers` that names the service.
      setServers(system, arguments[1], {arguments.begin() + 2, arguments.end()});
    } else {
      throw Refusal{"unsupported arguments"};
    }
    return 0;
  } catch (const Refusal& refusal) {
    error << "networksetup: " << refusal.message << "\n";
    return 1;
  }
}

}  // namespace vessora::netsetup
