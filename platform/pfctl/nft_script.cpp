/*
 * Builds the nftables script that replaces the whole table with a given state and rule set.
 * tableScript() first writes the state as comments, then has one ChainWriter per hook write the
 * filter chains. nftables stops at the first accept or drop in a chain, so the order in which
 * ChainWriter::write() emits its lines is what decides each packet's fate.
 */
#include "platform/pfctl/nft_script.h"

#include <cstdio>
#include <sstream>

namespace vessora::pf {

namespace {

enum class Hook { input, output, forward };

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One item stands bare, several become a set such as "{ tcp, udp }". Callers leave out the whole
// condition when the list is empty.
std::string setOf(const std::vector<std::string>& items) {
  if (items.size() == 1) return items.front();
  std::string text = "{ ";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text + " }";
}

std::string ports(const PortRange& range) {
  return range.low == range.high ? std::to_string(range.low)
                                 : std::to_string(range.low) + "-" + std::to_string(range.high);
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Writes one chain for one hook. It keeps references to the rules and facts, so both must outlive
// it.
class ChainWriter {
 public:
  ChainWriter(const RuleSet& rules, const InterfaceFacts& facts, std::uint32_t mark, Hook hook)
      : rules_(rules), facts_(facts), mark_(mark), hook_(hook) {}

  std::string write() {
    const char* name = hook_ == Hook::input ? "input" : hook_ == Hook::output ? "output" : "forward";
    out_ << "  chain " << name << " {\n    type filter hook " << name << " priority filter; policy accept;\n";
    const std::string device = interfaceKey();
    // Loopback is accepted ahead of the IPv6 line and the other devices after it, so skipping a
    // device other than loopback frees only its IPv4 traffic.
    for (const std::string& skip : rules_.skip) {
      if (facts_.map(skip) == "lo") line(device + " \"lo\" accept");
    }
    // IPv4 rules must not leave IPv6 open: only loopback keeps it.
    line("meta nfproto ipv6 " + device + " != \"lo\" drop");
    for (const std::string& skip : rules_.skip) {
      const std::string mapped = facts_.map(skip);
      if (mapped != "lo") line(device + " " + quoted(mapped) + " accept");
    }
    // Lets known connections through if their mark's upper half equals mark_; a connection with
    // another mark is judged by the rules again. The low 16 bits of mark_ must be zero, or this
    // comparison can never hold.
    line("ct state established,related ct mark and 0xffff0000 == " + hex(mark_) + " accept");
    // Comes before the rules, so no pass rule can let a spoofed source in.
    if (hook_ == Hook::input) antispoof();
    // Quick rules go first and in their own order, because a matching one decides even if a rule
    // without quick stands before it.
    for (const Rule& rule : rules_.rules) {
      if (rule.quick) filter(rule);
    }
    // Without quick the last matching rule decides; nftables takes the
    // first, so these go in reverse.
    for (auto rule = rules_.rules.rbegin(); rule != rules_.rules.rend(); ++rule) {
      // "block all" followed by "pass tcp" is written with the pass first, so TCP is accepted and
      // the rest reaches the block.
      if (!rule->quick) filter(*rule);
    }
    out_ << "  }\n";
    return out_.str();
  }

 private:
  std::string interfaceKey() const { return hook_ == Hook::input ? "iifname" : "oifname"; }

  // A rule's own policy wins over the rule set's; antispoof passes none and so gets the common
  // one.
  std::string blockVerdict(const std::optional<BlockPolicy>& own) const {
    return own.value_or(rules_.blockPolicy) == BlockPolicy::drop ? "drop" : "reject";
  }

  void antispoof() {
    for (const Antispoof& antispoof : rules_.antispoof) {
      const std::string device = facts_.map(antispoof.interface);
      const auto found = facts_.addresses.find(device);
      if (found == facts_.addresses.end()) continue;
      for (const InterfaceAddress& address : found->second) {
        line("iifname != " + quoted(device) + " ip saddr " + address.address + "/" +
             std::to_string(address.prefixLength) + " " + blockVerdict(std::nullopt));
        line("ip saddr " + address.address + " " + blockVerdict(std::nullopt));
      }
    }
  }

  // Writes the rule into this chain if its direction fits: "in" goes to input, "out" to output and
  // forward, both to all three. A field left empty adds no condition and so matches anything.
  void filter(const Rule& rule) {
    // Forwarded packets are judged by where they leave, like our own.
    const bool applies = rule.direction == Direction::both ||
                         (rule.direction == Direction::in ? hook_ == Hook::input : hook_ != Hook::input);
    if (!applies) return;
    std::string text;
    if (rule.interface) text += interfaceKey() + " " + quoted(facts_.map(*rule.interface)) + " ";
    if (!rule.protocols.empty()) text += "meta l4proto " + setOf(rule.protocols) + " ";
    if (!rule.from.empty()) text += "ip saddr " + setOf(rule.from) + " ";
    if (rule.fromPort) text += "th sport " + ports(*rule.fromPort) + " ";
    if (!rule.to.empty()) text += "ip daddr " + setOf(rule.to) + " ";
    if (rule.toPort) text += "th dport " + ports(*rule.toPort) + " ";
    if (rule.icmp) {
      text += "icmp type " + std::to_string(rule.icmp->type) + " ";
      if (rule.icmp->code) text += "icmp code " + std::to_string(*rule.icmp->code) + " ";
    }
    if (rule.action == Action::pass) {
      // Replaces the upper half of the connection's mark and keeps the lower. With mark_
      // 0x00020000, a mark of 0x00010005 becomes 0x00020005, which the established line above then
      // recognises.
      text += "ct mark set ct mark and 0x0000ffff or " + hex(mark_) + " accept";
    } else {
      text += blockVerdict(rule.blockPolicy);
    }
    line(text);
  }

  void line(const std::string& text) { out_ << "    " << text << "\n"; }

  const RuleSet& rules_;
  const InterfaceFacts& facts_;
  std::uint32_t mark_;
  Hook hook_;
  std::ostringstream out_;
};

}  // namespace

std::string tableScript(const FilterState& state, const RuleSet& rules, const InterfaceFacts& facts,
                        std::uint32_t connectionMark) {
  const std::string table = "inet " + std::string(kTableName);
  // Creating before deleting makes the delete succeed whether or not the
  // table existed; the whole script is one transaction.
  std::string script = "table " + table + "\ndelete table " + table + "\n";
  // Disabled with nothing loaded is the default state, so no table is left behind; a listing
  // without the table reads back as the same state.
  if (!state.enabled && !state.rules) return script;
  // The status has a chain of its own, so reading it never lists the rules.
  script += "table " + table + " {\n  chain pf_status {\n";
  // The two state chains have no hook and nothing jumps to them, so their rules only carry
  // comments and never judge a packet.
  script += "    counter comment " + quoted(statusComment(state)) + "\n  }\n  chain pf_state {\n";
  for (const std::string& line : state.rules.value_or(std::vector<std::string>{})) {
    script += "    counter comment " + quoted("rule " + line) + "\n";
  }
  script += "  }\n";
  // A disabled filter with rules loaded gets neither branch: its rules stay recorded, but no
  // packet is filtered.
  if (state.filtering()) {
    for (Hook hook : {Hook::input, Hook::output, Hook::forward}) {
      script += ChainWriter(rules, facts, connectionMark, hook).write();
    }
  } else if (state.enabled) {
    // Enabled with nothing loaded is a moment between two steps of a caller
    // that may die in it: the filter then holds everything but loopback.
    for (const char* hook : {"input", "output", "forward"}) {
      script += std::string("  chain ") + hook + " {\n    type filter hook " + hook +
                " priority filter; policy drop;\n    " + (std::string_view(hook) == "input" ? "iifname" : "oifname") +
                " \"lo\" accept\n  }\n";
    }
  }
  return script + "}\n";
}

}  // namespace vessora::pf
