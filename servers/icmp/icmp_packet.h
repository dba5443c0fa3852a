#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/uuid.h"

namespace vessora {

enum class ICMPType : std::uint8_t { EchoReply = 0, EchoRequest = 8 };

// The echo message as it lies on the wire; identifier and sequence number
// in network byte order, the checksum as a host-order word.
struct ICMPHeader {
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  std::uint16_t checksum = 0;
  std::uint16_t identifier = 0;
  std::uint16_t sequenceNumber = 0;
  std::array<std::uint8_t, 16> payload{};
};
static_assert(sizeof(ICMPHeader) == 24);

// The fixed 20 bytes of a received IPv4 header, copied unconverted.
struct IPHeader {
  std::uint8_t versionAndHeaderLength = 0;
  std::uint8_t differentiatedServices = 0;
  std::uint16_t totalLength = 0;
  std::uint16_t identification = 0;
  std::uint16_t flagsAndFragmentOffset = 0;
  std::uint8_t timeToLive = 0;
  std::uint8_t protocol = 0;
  std::uint16_t headerChecksum = 0;
  std::array<std::uint8_t, 4> sourceAddress{};
  std::array<std::uint8_t, 4> destinationAddress{};
  friend bool operator==(const IPHeader&, const IPHeader&) = default;
};
static_assert(sizeof(IPHeader) == 20);

constexpr std::size_t kEchoMinimumDatagram = sizeof(IPHeader) + sizeof(ICMPHeader);

// The Internet checksum of the message with its checksum field counted as
// zero. Fails with `unexpectedPayloadLength` for an odd payload and
// `checksumOutOfBounds` when the complement would be 0.
Result<std::uint16_t> icmpChecksum(const ICMPHeader& header, std::span<const std::uint8_t> extraPayload);

// Eight random bytes for identifiers and padding, which need no secrecy.
// One generator, seeded once from the system's, serves each thread: a sweep
// makes a pinger for every host, and opening the system's source for each
// identifier cost more than that identifier's ping.
std::uint64_t drawEchoRandom();

// The request bytes: header with the fingerprint, then `payloadSize` - 16
// random bytes when that is positive.
Result<std::vector<std::uint8_t>> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequenceNumber,
                                                  const UUID& fingerprint, std::int64_t payloadSize);

// Where the ICMP message starts in an IPv4 datagram, or nothing when the
// datagram cannot hold an echo message.
std::optional<std::size_t> echoHeaderOffset(std::span<const std::uint8_t> datagram);

// What the reply check compares a datagram with.
struct EchoExpectation {
  std::uint16_t identifier = 0;
  UUID fingerprint;
  std::int64_t currentIndex = 0;
  std::vector<std::int64_t> erroredIndices;
};

// True for the reply to the current request; false for a datagram to ignore
// (another pinger's, a late reply, or an echo request: a raw socket on
// loopback hears our own request too); a PingError for one of ours that is
// wrong.
Result<bool> validateReply(std::span<const std::uint8_t> datagram, const EchoExpectation& expected);

}  // namespace vessora
