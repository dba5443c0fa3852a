#pragma once

#include <optional>
#include <string>
#include <vector>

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
  // The comments of the rules chain, in order: the loaded rules, where
  // asked for.
  std::vector<std::string> ruleComments;
};

// With `withRules`, the rules chain is read too: every command that changes
// the filter needs the whole state, and the library's listing of it costs
// two builds of its caches and a JSON round trip.
Result<StatusReading> readStatusChain(bool withRules = false);

}  // namespace vessora::pf
