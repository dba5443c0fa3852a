#pragma once

#include <cstdint>
#include <string>

#include "platform/base/result.h"
#include "platform/pfctl/filter_state.h"
#include "platform/pfctl/interface_facts.h"
#include "platform/pfctl/pf_rule_set.h"

namespace vessora::pf {

// One nftables transaction that replaces our table with `state`: the table
// goes when the filter is off and holds no rules; otherwise it keeps the
// state, and hooks the translated rules into input, output and forward
// while the filter is enabled (enabled without rules lets only loopback
// through). `connectionMark` (upper 16 bits, non-zero) tags the connections
// this rule set passed, so only those ride on as established: connections
// from before the load must match a rule again.
std::string tableScript(const FilterState& state, const RuleSet& rules, const InterfaceFacts& facts,
                        std::uint32_t connectionMark);

}  // namespace vessora::pf
