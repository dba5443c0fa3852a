#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vessora::net {

// The byte counters of one network interface, as the link layer keeps them.
// They are the 32-bit counters of the interface list and wrap at 4 GiB;
// whoever adds them up copes with that.
struct InterfaceStatistics {
  std::string name;
  std::uint32_t received = 0;
  std::uint32_t sent = 0;
};

// One entry per link-level interface, in the order the system lists them;
// empty when the list cannot be read. One read of the list, nothing per
// interface.
std::vector<InterfaceStatistics> readInterfaceStatistics();

// The numeric host form of every address of every interface, in list order.
// An address with no numeric form (a link-level one) gives an empty text.
std::vector<std::string> readInterfaceAddresses();

}  // namespace vessora::net
