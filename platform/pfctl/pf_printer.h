#pragma once

#include <string>
#include <vector>

#include "platform/pfctl/pf_rule_set.h"

namespace vessora::pf {

// The rule set as lines the parser reads back to the same filter: options
// first, then antispoof, then one line per protocol and address pair, the
// way a rule listing shows expanded lists. No line is longer than 127
// characters, so each fits a comment in the kernel's rule set.
std::vector<std::string> printRules(const RuleSet& set);

}  // namespace vessora::pf
