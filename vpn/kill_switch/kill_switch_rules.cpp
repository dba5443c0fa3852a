/*
 * Builds packet filter rule sets as ordered text lines, one set for a running tunnel, one for no
 * tunnel and one for a tunnel being set up. The last two share one closed core, to which the
 * set-up case adds its server's ports and, if given, its device. Each finished set is printed to
 * stdout and returned, and a separate step joins lines into file text. Order matters throughout:
 * macros come before their use, and blocks before the passes that override them.
 */
#include "vpn/kill_switch/kill_switch_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/base/ip_address.h"

namespace vessora::kill_switch {

namespace {

const char* const kInetDefine = R"(inet_define = "en0")";
// DHCP's ports stay open in both directions, so the machine can still obtain and renew its address
// while everything else is blocked.
const char* const kDHCP = "pass on $inet_define proto {tcp,udp} from any port 67:68 to any port 67:68 keep state";

// `interface` is written into the rule as it stands, so callers pass a macro reference such as
// `$ivpn_define`, whose definition must already be among the lines.
void appendDNSRules(std::vector<std::string>& lines, const std::string& interface) {
  for (const auto& server : pinnedDNSServers()) {
    lines.push_back("pass on " + interface + " to " + server);
    lines.push_back("pass on " + interface + " from " + server);
  }
}

// A tunnel device's name as the kernel allows one, nothing a rule could
// read as more than a name.
bool isInterfaceName(const std::string& name) {
  // At most 15 characters, since the kernel's 16-byte limit counts the closing null. The cast
  // keeps `isalnum` defined for negative `char` values.
  return !name.empty() && name.size() < 16 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// The closed part every set without a running tunnel shares; `tunnel` and
// `serverLines` add what a tunnel being set up needs.
std::vector<std::string> closedRules(const std::vector<std::string>& allowed, const std::optional<std::string>& tunnel,
                                     const std::vector<std::string>& serverLines) {
  std::vector<std::string> lines = {
      "set block-policy drop",
      "set ruleset-optimization basic",
      "set skip on lo0",
      "set skip on awdl0",
      "set skip on p2p0",
      kInetDefine,
  };
  // The macro has to be defined before the antispoof and pass lines that refer to it.
  if (tunnel) lines.push_back("ivpn_define = \"" + *tunnel + "\"");
  // Without `quick`, the last matching rule wins, so these blocks are the default and the passes
  // added below open exceptions.
  lines.insert(lines.end(), {"block out all", "block in all", "antispoof for $inet_define inet"});
  if (tunnel) lines.push_back("antispoof for $ivpn_define inet");
  lines.push_back(kDHCP);
  appendDNSRules(lines, "$inet_define");
  lines.insert(lines.end(), serverLines.begin(), serverLines.end());
  for (const auto& address : allowed) {
    // An entry that is not an IP address adds no rule and does not spoil the rest of the set.
    if (!isIPAddress(address)) continue;
    lines.push_back("pass on $inet_define to " + address + " keep state");
    lines.push_back("pass on $inet_define from " + address + " keep state");
  }
  if (tunnel) lines.push_back("pass on $ivpn_define all");
  return lines;
}

void print(const char* title, const std::vector<std::string>& lines) {
  std::string text = std::string(title) + ":\n[";
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? ", \"" : "\"") + lines[i] + "\"";
  text += "]\n";
  std::fputs(text.c_str(), stdout);
}

}  // namespace

const std::vector<std::string>& pinnedDNSServers() {
  static const std::vector<std::string> servers = {"198.18.0.1", "198.18.0.2"};
  return servers;
}

const std::vector<std::string>& emptyDNSServers() {
  static const std::vector<std::string> servers = {"Empty"};
  return servers;
}

const std::vector<std::string>& dnsHardwarePorts() {
  static const std::vector<std::string> ports = {"Wi-Fi", "Ethernet"};
  return ports;
}

std::vector<std::string> activateRules(const std::string& interface, const std::optional<std::string>& server) {
  // A missing or malformed server address still yields a full set, just without the ICMP lines and
  // the pass to the server.
  const bool withServer = server && isIPAddress(*server);
  // The private ranges are passed with `quick`, which ends evaluation there, so no later line can
  // change the outcome for them.
  std::vector<std::string> lines = {
      "set block-policy drop",
      "set ruleset-optimization basic",
      "set skip on lo",
      "set skip on awdl0",
      "set skip on p2p0",
      kInetDefine,
      "ivpn_define = \"" + interface + "\"",
      "block out all",
      "block in all",
      "antispoof for $inet_define inet",
      "antispoof for $ivpn_define inet",
      "pass in quick from { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 }",
      "pass out quick to { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 }",
      "pass from any to 255.255.255.255 keep state",
      "pass from 255.255.255.255 to any keep state",
      "pass proto udp from any to 224.0.0.0/4 keep state",
      "pass proto udp from 224.0.0.0/4 to any keep state",
      kDHCP,
  };
  if (withServer) {
    lines.push_back("pass on $ivpn_define inet proto icmp from any to " + *server + " icmp-type 8 code 0 keep state");
    lines.push_back("pass on $ivpn_define inet proto icmp from " + *server + " to any icmp-type 8 code 0 keep state");
  }
  appendDNSRules(lines, "$inet_define");
  appendDNSRules(lines, "$ivpn_define");
  if (withServer) lines.push_back("pass on $inet_define proto {tcp, udp} from any to " + *server);
  lines.push_back("pass on $ivpn_define all");
  print("ACTIVATE", lines);
  return lines;
}

std::vector<std::string> disconnectedRules(const std::vector<std::string>& allowed) {
  auto lines = closedRules(allowed, std::nullopt, {});
  print("DISCONNECTED", lines);
  return lines;
}

std::vector<std::string> connectingRules(const std::string& server, const std::vector<ServerPort>& ports,
                                         const std::vector<std::string>& allowed,
                                         const std::optional<std::string>& interface) {
  std::vector<std::string> serverLines;
  if (isIPAddress(server)) {
    for (const auto& port : ports) {
      if ((port.protocol != "udp" && port.protocol != "tcp") || port.number == 0) continue;
      // On whichever interface routes to the server: the one with the
      // default route need not be it.
      serverLines.push_back("pass out proto " + port.protocol + " from any to " + server + " port " +
                            std::to_string(port.number) + " keep state");
    }
  }
  // A device name that fails the check counts as no tunnel, so its text never reaches the rules.
  auto lines = closedRules(allowed, interface && isInterfaceName(*interface) ? interface : std::nullopt, serverLines);
  print("CONNECTING", lines);
  return lines;
}


std::string rulesFileText(const std::vector<std::string>& lines) {
  // No lines give a single newline, not an empty text; otherwise every line, the last included,
  // ends in one, so {"a", "b"} takes four characters.
  if (lines.empty()) return "\n";
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace vessora::kill_switch
