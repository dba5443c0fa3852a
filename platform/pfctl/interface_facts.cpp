/*
 * Takes a snapshot of the system's interface names, IPv4 addresses and default route, and
 * translates rule interface names against it. A lookup that fails leaves its part empty instead of
 * reporting an error.
 */
#include "platform/pfctl/interface_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <bit>

#include "platform/net/default_route.h"

namespace vessora::pf {

InterfaceFacts InterfaceFacts::read() {
  InterfaceFacts facts;
  if (struct if_nameindex* list = ::if_nameindex()) {
    // The list ends with an entry of index 0.
    for (struct if_nameindex* i = list; i->if_index != 0; ++i) facts.names.insert(i->if_name);
    ::if_freenameindex(list);
  }
  facts.defaultRoute = net::readDefaultRouteInterface();
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) == 0) {
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_netmask == nullptr) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      const auto* mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
      ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
      facts.addresses[a->ifa_name].push_back({text, std::popcount(ntohl(mask->sin_addr.s_addr))});
    }
    ::freeifaddrs(all);
  }
  return facts;
}

std::string InterfaceFacts::map(const std::string& name) const {
  // Existing names win, so a real "en0" is never redirected. Otherwise "utun3" becomes "tun3",
  // while a bare "utun" is returned unchanged.
  if (names.contains(name)) return name;
  if (name == "lo0") return "lo";
  if (name == "en0" && defaultRoute) return *defaultRoute;
  if (name.starts_with("utun") && name.size() > 4) return "tun" + name.substr(4);
  return name;
}

}  // namespace vessora::pf
