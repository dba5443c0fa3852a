#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vpn/engine/tunnel_state_source.h"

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

using ServerPort = TunnelService::ServerPort;

// Rules while a tunnel is being set up: as without a tunnel (the pinned DNS
// servers and `allowed` pass), and besides only the server on the ports the
// tunnel uses, and the tunnel's own interface once it has one. A crash or a
// lost helper in that window leaves the machine as closed as this.
std::vector<std::string> connectingRules(const std::string& server, const std::vector<ServerPort>& ports,
                                         const std::vector<std::string>& allowed,
                                         const std::optional<std::string>& interface);

// The rules file's text: every line followed by a line break.
std::string rulesFileText(const std::vector<std::string>& lines);

}  // namespace vessora::kill_switch
