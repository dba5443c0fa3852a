#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vessora::pf {

struct InterfaceAddress {
  std::string address;  // dotted IPv4
  int prefixLength = 32;
};

// What the translation needs to know of this system's interfaces, read once
// per load so the whole rule set sees one picture.
struct InterfaceFacts {
  std::set<std::string> names;
  // The interface of the IPv4 default route, when there is one.
  std::optional<std::string> defaultRoute;
  std::map<std::string, std::vector<InterfaceAddress>> addresses;

  static InterfaceFacts read();

  // The name on this system of an interface the rules name the way the
  // other system does: an interface that exists keeps its name; "lo0" is the
  // loopback, "en0" the interface of the default route, "utunN" the tunnel
  // device "tunN".
  std::string map(const std::string& name) const;
};

}  // namespace vessora::pf
