/*
 * Turns a host name into an IPv4 socket address through getaddrinfo, and failures into errors
 * whose kind decides whether the code is read as a resolver code or an errno.
 */
#include "platform/net/host_resolution.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace vessora::net {

std::string HostResolutionError::description() const {
  switch (kind) {
    case Kind::lookup: return std::string("host lookup failed: ") + gai_strerror(code);
    case Kind::system: return std::string("host lookup failed: ") + std::strerror(code);
    case Kind::noIPv4: break;
  }
  return "host has no IPv4 address";
}

Result<sockaddr_in> resolveIPv4(const std::string& host) {
  addrinfo hints{};
  // Asking for any family lets a host with only IPv6 addresses end as noIPv4 rather than as a
  // failed lookup.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  // Only EAI_SYSTEM leaves its reason in errno, read here before another call can change it.
  if (status == EAI_SYSTEM) return HostResolutionError{HostResolutionError::Kind::system, errno};
  if (status != 0) return HostResolutionError{HostResolutionError::Kind::lookup, status};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, &::freeaddrinfo);
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    // Copied out, since the list is freed on return.
    std::memcpy(&address, entry->ai_addr, sizeof address);
    address.sin_port = 0;
    return address;
  }
  return HostResolutionError{HostResolutionError::Kind::noIPv4};
}

}  // namespace vessora::net
