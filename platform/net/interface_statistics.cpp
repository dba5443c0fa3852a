/*
 * Turns a getifaddrs snapshot into per-interface byte counters or numeric address texts. Each
 * reader takes its own snapshot through a guard that frees it on return, then walks the linked
 * list once. A failed read leaves the head null, so the walk ends at once and the result is empty.
 */
#include "platform/net/interface_statistics.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace vessora::net {

namespace {

struct InterfaceList {
  ifaddrs* head = nullptr;
  InterfaceList() {
    if (::getifaddrs(&head) != 0) head = nullptr;
  }
  ~InterfaceList() {
    if (head) ::freeifaddrs(head);
  }
  // A copy would hold the same head and free the list twice.
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;
};

socklen_t addressLength(const sockaddr* address) {
  switch (address->sa_family) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return sizeof(sockaddr_storage);
  }
}

}  // namespace

std::vector<InterfaceStatistics> readInterfaceStatistics() {
  std::vector<InterfaceStatistics> result;
  InterfaceList list;
  for (const ifaddrs* entry = list.head; entry; entry = entry->ifa_next) {
    // An interface appears once per address; keeping just its AF_PACKET entry avoids repeats. The
    // null test comes first because an entry may have no address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    // The link-level entries carry the interface's statistics block.
    const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
    result.push_back({entry->ifa_name, stats ? stats->rx_bytes : 0u, stats ? stats->tx_bytes : 0u});
  }
  return result;
}

std::vector<std::string> readInterfaceAddresses() {
  std::vector<std::string> result;
  InterfaceList list;
  for (const ifaddrs* entry = list.head; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    char host[1025] = {};
    const bool converted = ::getnameinfo(entry->ifa_addr, addressLength(entry->ifa_addr), host, sizeof host, nullptr,
                                         0, NI_NUMERICHOST) == 0;
    result.emplace_back(converted ? host : "");
  }
  return result;
}

}  // namespace vessora::net
