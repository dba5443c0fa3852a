#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/pfctl/pf_rule_set.h"

namespace vessora::pf {

// Why a rule file was refused, with the line it stopped at (counted from 1).
struct ParseError {
  int line = 0;
  std::string message;
  std::string description() const { return "line " + std::to_string(line) + ": " + message; }
};

// Reads the packet-filter rule language our rule-set writer produces: options
// (block policy, optimisation, skipped interfaces), macros, antispoof, and
// pass/block rules with direction, quick, interface, protocols, IPv4
// addresses or lists, ports, ICMP type and code, and keep state. Anything
// outside that subset fails the whole file, so nothing is half-applied.
Result<RuleSet> parseRules(std::string_view text);

}  // namespace vessora::pf
