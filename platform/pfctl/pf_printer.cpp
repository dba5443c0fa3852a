/*
 * Writes a RuleSet back as lines of the rule language, options first, then antispoof, then the
 * rules in their order. Lists are not printed as lists: printRules calls ruleLine once for each
 * combination of protocol, source and destination.
 */
#include "platform/pfctl/pf_printer.h"

#include <optional>

namespace vessora::pf {

namespace {

std::string policyWord(BlockPolicy policy) { return policy == BlockPolicy::drop ? "drop" : "return"; }

std::string portText(const PortRange& range) {
  std::string text = std::to_string(range.low);
  if (range.high != range.low) text += ":" + std::to_string(range.high);
  return text;
}

// Each list expands to its items; an empty list is the one wildcard item.
std::vector<std::optional<std::string>> items(const std::vector<std::string>& list) {
  // An empty list must still give one item, or the loops in printRules would run zero times and
  // the rule would disappear.
  if (list.empty()) return {std::nullopt};
  return {list.begin(), list.end()};
}

std::string ruleLine(const Rule& rule, const std::optional<std::string>& protocol,
                     const std::optional<std::string>& from, const std::optional<std::string>& to) {
  std::string line = rule.action == Action::pass ? "pass" : "block";
  // Printed only where the rule has its own policy; otherwise the first line of the output covers
  // it.
  if (rule.blockPolicy) line += " " + policyWord(*rule.blockPolicy);
  if (rule.direction == Direction::in) line += " in";
  if (rule.direction == Direction::out) line += " out";
  if (rule.quick) line += " quick";
  if (rule.interface) line += " on " + *rule.interface;
  if (protocol) line += " proto " + *protocol;
  // "all" would hide a port, so a rule with only a destination port prints "from any to any port
  // 80".
  if (!from && !to && !rule.fromPort && !rule.toPort) {
    line += " all";
  } else {
    line += " from " + from.value_or("any");
    if (rule.fromPort) line += " port " + portText(*rule.fromPort);
    line += " to " + to.value_or("any");
    if (rule.toPort) line += " port " + portText(*rule.toPort);
  }
  if (rule.icmp) {
    line += " icmp-type " + std::to_string(rule.icmp->type);
    if (rule.icmp->code) line += " code " + std::to_string(*rule.icmp->code);
  }
  // The parser does not record whether the file said this, so every pass rule gets it.
  if (rule.action == Action::pass) line += " keep state";
  return line;
}

}  // namespace

std::vector<std::string> printRules(const RuleSet& set) {
  std::vector<std::string> lines = {"set block-policy " + policyWord(set.blockPolicy)};
  for (const std::string& name : set.skip) lines.push_back("set skip on " + name);
  for (const Antispoof& antispoof : set.antispoof) lines.push_back("antispoof for " + antispoof.interface + " inet");
  for (const Rule& rule : set.rules) {
    // Two protocols, no source and two destinations give 2 x 1 x 2 = 4 lines, with the destination
    // changing fastest.
    for (const auto& protocol : items(rule.protocols)) {
      for (const auto& from : items(rule.from)) {
        for (const auto& to : items(rule.to)) lines.push_back(ruleLine(rule, protocol, from, to));
      }
    }
  }
  return lines;
}

}  // namespace vessora::pf
