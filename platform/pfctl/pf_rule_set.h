#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessora::pf {

enum class Action { pass, block };
enum class Direction { both, in, out };
enum class BlockPolicy { drop, reject };

struct PortRange {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  friend bool operator==(const PortRange&, const PortRange&) = default;
};

struct IcmpMatch {
  int type = 0;
  std::optional<int> code;
  friend bool operator==(const IcmpMatch&, const IcmpMatch&) = default;
};

// One filter rule with its macros already expanded. Empty lists match
// anything; addresses are IPv4 addresses or prefixes as written.
struct Rule {
  Action action = Action::pass;
  // A block rule's own "drop" or "return", over the set's block policy.
  std::optional<BlockPolicy> blockPolicy;
  Direction direction = Direction::both;
  bool quick = false;
  std::optional<std::string> interface;
  std::vector<std::string> protocols;
  std::vector<std::string> from;
  std::optional<PortRange> fromPort;
  std::vector<std::string> to;
  std::optional<PortRange> toPort;
  std::optional<IcmpMatch> icmp;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// "antispoof for IF": traffic claiming the interface's own addresses or
// networks is blocked unless it arrives on that interface.
struct Antispoof {
  std::string interface;
  friend bool operator==(const Antispoof&, const Antispoof&) = default;
};

struct RuleSet {
  BlockPolicy blockPolicy = BlockPolicy::drop;
  std::vector<std::string> skip;
  std::vector<Antispoof> antispoof;
  std::vector<Rule> rules;
  friend bool operator==(const RuleSet&, const RuleSet&) = default;
};

}  // namespace vessora::pf
