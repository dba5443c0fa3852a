#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vpn/engine/vpn_error.h"

namespace vessora {

// What the OpenVPN service reads from the program's output. A console text
// is one chunk as the hive forwarded it; markers are case-sensitive
// substrings of it.
namespace open_vpn_console {

// The tunnel device a text announces, in either form OpenVPN prints:
// "/sbin/ifconfig utunN ... netmask ..." or "TUN/TAP device tun0 opened".
std::optional<std::string> interfaceName(const std::string& text);
// The error a text reports, when it carries an error marker.
std::optional<VPNError> error(const std::string& text);
bool isInitializationCompleted(std::string_view text);
// Whether a failure is OpenVPN giving up on a server that never answered
// its handshake within the time it allows.
bool isNoAnswer(const VPNError& error);
// Whether a text tells of OpenVPN restarting its connection on its own: a
// server that stopped answering its pings, a connection reset, a restart
// signal. It keeps running and tries the server again.
bool isRestarting(std::string_view text);

}  // namespace open_vpn_console
}  // namespace vessora
