#include "platform/networksetup/networksetup_tool.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>

#include "platform/networksetup/pinned_resolver.h"
#include "platform/networksetup/resolver_file.h"

namespace vessora::netsetup {

namespace {

struct Refusal {
  std::string message;
};

bool isAddress(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

void checkService(const ServiceSystem& system, const std::string& name) {
  const bool known = std::any_of(system.services.begin(), system.services.end(),
                                 [&](const NetworkService& service) { return service.name == name; });
  if (!known) throw Refusal{name + " is not a recognized network service."};
}

PinnedResolver current(const ResolverFile& file) {
  auto text = file.read();
  if (!text) throw Refusal{text.error().description()};
  if (auto pinned = PinnedResolver::read(*text)) return *pinned;
  return PinnedResolver{*text, {}};
}

void getServers(const ServiceSystem& system, const std::string& name, std::ostream& output) {
  checkService(system, name);
  const PinnedResolver pinned = current(ResolverFile(system.resolverFile));
  const auto found = pinned.services.find(name);
  if (found == pinned.services.end()) {
    output << "There aren't any DNS Servers set on " << name << ".\n";
    return;
  }
  for (const std::string& server : found->second) output << server << "\n";
}

void setServers(const ServiceSystem& system, const std::string& name, const std::vector<std::string>& servers) {
  checkService(system, name);
  if (servers.empty()) throw Refusal{"no DNS servers given for " + name};
  const bool clear = servers.size() == 1 && ::strcasecmp(servers.front().c_str(), "empty") == 0;
  if (!clear) {
    for (const std::string& server : servers) {
      if (!isAddress(server)) throw Refusal{"not an IP address: " + server};
    }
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
