/*
 * Scans the kernel's routing table as text; a table that cannot be opened gives the same empty
 * result as one without a default route.
 */
#include "platform/net/default_route.h"

#include <fstream>
#include <sstream>

namespace vessora::net {

std::optional<std::string> readDefaultRouteInterface() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
    if (destination == "00000000" && mask == "00000000") return name;
  }
  return std::nullopt;
}

}  // namespace vessora::net
