/*
 * Gives a connection configuration the two texts made from it: the address to dial and the log
 * text.
 */
#include "vpn/engine/vpn_configuration.h"

#include "platform/base/ip_address.h"

namespace vessora {

// A missing address and text that is no IP address both fall back to the name.
std::string VPNConfiguration::Spot::dialedAddress() const {
  return serverIp && isIPAddress(*serverIp) ? *serverIp : server;
}

std::string VPNConfiguration::description() const {
  if (const auto* c = ikev2()) {
    return "username: " + c->spot.username + ", shared: " + c->shared + ", server: " + c->spot.server +
           ", remoteIdentifier: " + c->remoteIdentifier.value_or("") +
           " integrityAlgorithm: SHA256, encryptionAlgorithm: algorithmAES256";
  }
  if (const auto* c = ovpn()) {
    return "username: " + c->spot.username + ", server: " + c->spot.server + ", port: " + std::to_string(c->port) +
           ", socketType: " + c->socketType;
  }
  // Both pointers were null, so only Undefined or WireGuard is left.
  return std::holds_alternative<Undefined>(value) ? "undefined" : "wireguard";
}

}  // namespace vessora
