#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vessora::netsetup {

// What the kernel says of one network link: its name, its hardware type
// (ARPHRD_*) and the kind of a virtual link ("veth", "bridge", ...; empty
// for a device of its own).
struct LinkFacts {
  std::string name;
  unsigned short type = 0;
  std::string kind;
  friend bool operator==(const LinkFacts&, const LinkFacts&) = default;
};

// The links of this network namespace in the kernel's order, asked over
// routing netlink; none when the kernel cannot be asked.
std::optional<std::vector<LinkFacts>> readLinks();

}  // namespace vessora::netsetup
