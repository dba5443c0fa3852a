/*
 * Writes VPN errors and events as records through one log record writer.
 */
#include "foundation/logging/vpn_logger.h"

namespace vessora {

void VPNLogger::vpnError(const std::string& label, const Error& error) {
  writer_.write("VPN", label, error.description());
}

void VPNLogger::vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                         const std::optional<std::string>& extra) {
  // With neither parameters nor extra text, the event is still written, with an empty payload.
  std::string payload = parameters ? flattenedText(*parameters) : std::string();
  if (extra) payload += *extra;
  writer_.write("VPN", label, payload);
}

}  // namespace vessora
