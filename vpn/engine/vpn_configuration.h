#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vessora {

// What a protocol service is asked to connect to.
struct VPNConfiguration {
  // The account-and-server half.
  struct Spot {
    std::string username;
    std::string password;
    std::string city;
    std::string server;  // also the address the tunnel dials
    std::optional<std::string> serverIp;
  };
  struct IKEv2 {
    Spot spot;
    std::string shared;
    std::optional<std::string> remoteIdentifier;
  };
  struct OVPN {
    Spot spot;
    std::uint16_t port;
    std::string socketType;  // the transport as the catalogue names it, e.g. "TCP"
  };
  struct Undefined {};
  struct WireGuard {};

  std::variant<IKEv2, OVPN, Undefined, WireGuard> value;

  const IKEv2* ikev2() const { return std::get_if<IKEv2>(&value); }
  const OVPN* ovpn() const { return std::get_if<OVPN>(&value); }

  // The text of the "Config" log event; the password and the server address
  // stay out of it.
  std::string description() const;
};

}  // namespace vessora
