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
    std::string server;  // the name the server's certificate carries
    std::optional<std::string> serverIp;

    // Where the tunnel dials: the catalogue's address, the one the kill
    // switch's rules admit while they let no name be looked up; the server's
    // name only when the catalogue gave no usable address.
    std::string dialedAddress() const;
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
