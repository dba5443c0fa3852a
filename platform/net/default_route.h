#pragma once

#include <optional>
#include <string>

namespace vessora::net {

// The interface of the IPv4 default route (destination and mask zero) in the
// kernel's routing table, the first when there are several; none when there
// is no such route.
std::optional<std::string> readDefaultRouteInterface();

}  // namespace vessora::net
