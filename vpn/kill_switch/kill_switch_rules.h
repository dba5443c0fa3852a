#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vessora::kill_switch {

// The DNS servers the network services use while the kill switch is on.
const std::vector<std::string>& pinnedDNSServers();
// The server list that removes a service's manual DNS servers.
const std::vector<std::string>& emptyDNSServers();
// The network services whose DNS servers are snapshotted and pinned.
const std::vector<std::string>& dnsHardwarePorts();


// Rules while the tunnel on `interface` is up. A server address that is not
// numeric is left out: one line the filter cannot parse makes it reject the
// whole file, which would leave the machine without a kill switch.
std::vector<std::string> activateRules(const std::string& interface, const std::optional<std::string>& server);

// Rules while no tunnel is up: only the pinned DNS servers and `allowed`
// pass. Addresses that are not numeric are skipped, for the reason above.
std::vector<std::string> disconnectedRules(const std::vector<std::string>& allowed);

// The rules file's text: every line followed by a line break.
std::string rulesFileText(const std::vector<std::string>& lines);

}  // namespace vessora::kill_switch
