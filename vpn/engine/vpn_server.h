#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vessora {

// A catalogue server as the engine reads it. The catalogue sits above the
// engine and hands servers down in this form.
struct VPNServer {
  // One protocol entry of a server, in catalogue order.
  struct Protocol {
    std::string name;  // the protocol family, "openvpn" in any case
    std::int64_t port = 0;
    std::string socketType;  // the transport, "TCP" or "UDP" in any case

    friend bool operator==(const Protocol&, const Protocol&) = default;
  };

  std::string city;
  std::string name;  // the address the tunnel dials
  std::string ip;
  std::vector<Protocol> protocols;

  friend bool operator==(const VPNServer&, const VPNServer&) = default;
};

}  // namespace vessora
