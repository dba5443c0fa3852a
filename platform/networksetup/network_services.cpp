/*
 * Turns kernel links into named services and prints them. `hardwareLinks` filters,
 * `networkServices` orders and names what is left, and `serviceOrderListing` formats the result.
 */
#include "platform/networksetup/network_services.h"

#include <net/if_arp.h>

#include <algorithm>
#include <map>

namespace vessora::netsetup {

std::vector<LinkInfo> hardwareLinks(const std::vector<LinkFacts>& links,
                                    const std::function<bool(const std::string&)>& isWireless) {
  std::vector<LinkInfo> hardware;
  for (const LinkFacts& link : links) {
    if (link.type != ARPHRD_ETHER || link.name.empty()) continue;
    // Bridges and other virtual devices can have the Ethernet type too, so the kind has to tell
    // them apart.
    if (!link.kind.empty() && link.kind != "veth") continue;
    hardware.push_back({link.name, isWireless(link.name)});
  }
  return hardware;
}

std::vector<NetworkService> networkServices(const std::vector<LinkInfo>& links,
                                            const std::optional<std::string>& defaultRoute) {
  std::vector<LinkInfo> ordered = links;
  // Stable, so the other links keep the kernel's order; without a default route nothing moves.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [&](const LinkInfo& link) { return defaultRoute && link.name == *defaultRoute; });
  std::vector<NetworkService> services;
  std::map<std::string, int> count;
  for (const LinkInfo& link : ordered) {
    const std::string port = link.wireless ? "Wi-Fi" : "Ethernet";
    // Counted after the reordering, so the default route's link gets the unnumbered name of its
    // port. A service name can therefore pass to another device when the route changes.
    const int number = ++count[port];
    services.push_back({number == 1 ? port : port + " " + std::to_string(number), port, link.name});
  }
  return services;
}

std::string serviceOrderListing(const std::vector<NetworkService>& services) {
  std::string text = "An asterisk (*) denotes that a network service is disabled.\n";
  for (std::size_t i = 0; i < services.size(); ++i) {
    text += "(" + std::to_string(i + 1) + ") " + services[i].name + "\n";
    text += "(Hardware Port: " + services[i].port + ", Device: " + services[i].device + ")\n\n";
  }
  return text;
}

}  // namespace vessora::netsetup
