#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/networksetup/link_table.h"

namespace vessora::netsetup {

// A network service in the other system's sense: a named hardware port and
// the device behind it.
struct NetworkService {
  std::string name;  // "Ethernet", "Wi-Fi", "Ethernet 2", ...
  std::string port;  // "Ethernet" or "Wi-Fi"
  std::string device;
  friend bool operator==(const NetworkService&, const NetworkService&) = default;
};

struct LinkInfo {
  std::string name;
  bool wireless = false;
};

// The links that stand for hardware: Ethernet links that are physical or
// one end of a virtual cable. Bridges, tunnels and other virtual devices are
// no service of their own.
std::vector<LinkInfo> hardwareLinks(const std::vector<LinkFacts>& links,
                                    const std::function<bool(const std::string&)>& isWireless);

// Services for the links, the default route's first, numbered per port the
// way the other system names a second Ethernet service.
std::vector<NetworkService> networkServices(const std::vector<LinkInfo>& links,
                                            const std::optional<std::string>& defaultRoute);

// The listing of the service order, service by service.
std::string serviceOrderListing(const std::vector<NetworkService>& services);

}  // namespace vessora::netsetup
