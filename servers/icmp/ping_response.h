#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "servers/icmp/icmp_packet.h"
#include "servers/icmp/ping_error.h"

namespace vessora {

struct PingConfiguration {
  double pingInterval = 0;      // seconds between the end of one request and the next
  double timeoutInterval = 5.0; // seconds a request waits; also the send time-out
  std::optional<std::int64_t> timeToLive;
  std::int64_t payloadSize = 16;  // the 16-byte fingerprint is always sent
};

// The outcome of one request.
struct PingResponse {
  std::uint16_t identifier = 0;
  std::optional<std::string> ipAddress;
  std::int64_t sequenceNumber = 0;
  std::optional<double> duration;  // seconds since the request began
  std::optional<PingError> error;
  std::optional<std::int64_t> byteCount;  // only for a received datagram
  std::optional<IPHeader> ipHeader;       // only for a valid reply
};

}  // namespace vessora
