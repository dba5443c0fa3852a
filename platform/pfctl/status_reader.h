#pragma once

#include <optional>
#include <string>

#include "platform/base/result.h"

namespace vessora::pf {

// What the status chain says, read over the kernel's own netlink interface
// without the nftables library: the status query runs at every start, and
// that library and the five it needs cost more to load than the query itself.
struct StatusReading {
  bool tableExists = false;
  // The status rule's comment; none when the table keeps no status chain
  // (a table written before it had one).
  std::optional<std::string> comment;
};

Result<StatusReading> readStatusChain();

}  // namespace vessora::pf
