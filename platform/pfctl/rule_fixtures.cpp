/*
 * Builds the two rule texts the tests load: one for a running tunnel and one for the disconnected
 * state. Both block everything first and then pass what is needed; in pf the last matching rule
 * decides unless a rule says quick, so the order of lines matters. The arguments are pasted in as
 * they are, without quoting or checks.
 */
#include "platform/pfctl/rule_fixtures.h"

namespace vessora::pf::testing {

namespace {
std::string dnsRules(const std::string& macro) {
  std::string text;
  for (const char* server : {"198.18.0.1", "198.18.0.2"}) {
    text += "pass on $" + macro + " to " + server + "\n";
    text += "pass on $" + macro + " from " + server + "\n";
  }
  return text;
}
}  // namespace

std::string activateRules(const std::string& tunnel, const std::string& server) {
  return "set block-policy drop\n"
         "set ruleset-optimization basic\n"
         "set skip on lo\n"
         "set skip on awdl0\n"
         "set skip on p2p0\n"
         "inet_define = \"en0\"\n"
         "ivpn_define = \"" + tunnel + "\"\n"
         "block out all\n"
         "block in all\n"
         "antispoof for $inet_define inet\n"
         "antispoof for $ivpn_define inet\n"
         "pass in quick from { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 }\n"
         "pass out quick to { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 }\n"
         "pass from any to 255.255.255.255 keep state\n"
         "pass from 255.255.255.255 to any keep state\n"
         "pass proto udp from any to 224.0.0.0/4 keep state\n"
         "pass proto udp from 224.0.0.0/4 to any keep state\n"
         "pass on $inet_define proto {tcp,udp} from any port 67:68 to any port 67:68 keep state\n"
         "pass on $ivpn_define inet proto icmp from any to " + server + " icmp-type 8 code 0 keep state\n"
         "pass on $ivpn_define inet proto icmp from " + server + " to any icmp-type 8 code 0 keep state\n" +
         dnsRules("inet_define") + dnsRules("ivpn_define") +
         "pass on $inet_define proto {tcp, udp} from any to " + server + "\n"
         "pass on $ivpn_define all\n";
}

// No tunnel macro is defined here, so en0 is the only interface that gets pass rules, and the
// allowed address is passed in both directions for every protocol.
std::string disconnectedRules(const std::string& allowed) {
  return "set block-policy drop\n"
         "set ruleset-optimization basic\n"
         "set skip on lo0\n"
         "set skip on awdl0\n"
         "set skip on p2p0\n"
         "inet_define = \"en0\"\n"
         "block out all\n"
         "block in all\n"
         "antispoof for $inet_define inet\n"
         "pass on $inet_define proto {tcp,udp} from any port 67:68 to any port 67:68 keep state\n" +
         dnsRules("inet_define") +
         "pass on $inet_define to " + allowed + " keep state\n"
         "pass on $inet_define from " + allowed + " keep state\n";
}

}  // namespace vessora::pf::testing
