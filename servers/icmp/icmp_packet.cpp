/*
 * Builds echo requests and judges received datagrams, with one checksum routine for both
 * directions. A request is put together in a header struct, summed and copied out; a reply is
 * located behind its IPv4 header, copied back into the struct and checked against the expectation.
 * Nothing is kept between calls except each thread's random generator.
 */
#include "servers/icmp/icmp_packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "servers/icmp/ping_error.h"

namespace vessora {

namespace {

// Copied because the bytes may not be aligned for a 16-bit read. The word stays in host order: a
// ones' complement sum stored back in the same order gives the same bytes on either kind of host.
std::uint16_t hostWord(const std::uint8_t* bytes) {
  std::uint16_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::uint64_t drawEchoRandom() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source()};
    return std::mt19937_64(seed);
  }();
  return generator();
}

Result<std::uint16_t> icmpChecksum(const ICMPHeader& header, std::span<const std::uint8_t> extraPayload) {
  const std::uint8_t typeAndCode[2] = {header.type, header.code};
  // For type 8, identifier bytes 12 34 and zeros elsewhere, a little-endian host adds 0x0008 and
  // 0x3412 to 0x341A; the complement 0xCBE5 then lies in memory as E5 CB.
  std::uint64_t sum = hostWord(typeAndCode);
  sum += header.identifier;
  sum += header.sequenceNumber;

  std::vector<std::uint8_t> payload(header.payload.begin(), header.payload.end());
  payload.insert(payload.end(), extraPayload.begin(), extraPayload.end());
  if (payload.size() % 2 != 0) return PingError::of(PingError::Kind::unexpectedPayloadLength);
  for (std::size_t i = 0; i < payload.size(); i += 2) sum += hostWord(&payload[i]);

  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  if (sum == 0xFFFF) return PingError::of(PingError::Kind::checksumOutOfBounds);
  return static_cast<std::uint16_t>(~sum);
}

Result<std::vector<std::uint8_t>> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequenceNumber,
                                                  const UUID& fingerprint, std::int64_t payloadSize) {
  ICMPHeader header;
  header.type = static_cast<std::uint8_t>(ICMPType::EchoRequest);
  header.identifier = htons(identifier);
  header.sequenceNumber = htons(sequenceNumber);
  header.payload = fingerprint.bytes();

  std::vector<std::uint8_t> extra;
  // The fingerprint already fills 16 bytes, so sizes up to 16 add nothing and 20 adds 4; 17 adds
  // one byte and fails in the checksum as odd.
  if (payloadSize - 16 >= 1) {
    extra.resize(static_cast<std::size_t>(payloadSize - 16));
    for (auto& b : extra) b = static_cast<std::uint8_t>(drawEchoRandom());
  }
  auto checksum = icmpChecksum(header, extra);
  if (checksum.isFailure()) return checksum.error();
  header.checksum = *checksum;

  std::vector<std::uint8_t> bytes(sizeof header + extra.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  std::copy(extra.begin(), extra.end(), bytes.begin() + sizeof header);
  return bytes;
}

std::optional<std::size_t> echoHeaderOffset(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kEchoMinimumDatagram) return std::nullopt;
  if ((datagram[0] >> 4) != 4) return std::nullopt;
  if (datagram[9] != 1) return std::nullopt;
  // The low four bits count 32-bit words: 0x45 gives 20 bytes, and 0x46 gives 24, which then needs
  // 48 bytes in all.
  const std::size_t headerLength = (datagram[0] & 0x0F) * 4u;
  if (datagram.size() < headerLength + sizeof(ICMPHeader)) return std::nullopt;
  return headerLength;
}

Result<bool> validateReply(std::span<const std::uint8_t> datagram, const EchoExpectation& expected) {
  using Kind = PingError::Kind;
  if (datagram.size() < kEchoMinimumDatagram) {
    return PingError::of(Kind::invalidLength, static_cast<std::int64_t>(datagram.size()));
  }
  const auto offset = echoHeaderOffset(datagram);
  if (!offset) return PingError::of(Kind::invalidHeaderOffset);

  ICMPHeader header;
  std::memcpy(&header, datagram.data() + *offset, sizeof header);
  const auto extra = datagram.subspan(*offset + sizeof header);

  // Checked before the checksum, so that another pinger's damaged packet is ignored and not
  // reported as an error of ours.
  if (UUID(header.payload) != expected.fingerprint) return false;
  if (header.type == static_cast<std::uint8_t>(ICMPType::EchoRequest)) return false;

  auto checksum = icmpChecksum(header, extra);
  if (checksum.isFailure()) return checksum.error();
  if (header.checksum != *checksum) return PingError::of(Kind::checksumMismatch, header.checksum, *checksum);
  if (header.type != static_cast<std::uint8_t>(ICMPType::EchoReply)) return PingError::of(Kind::invalidType, header.type);
  if (header.code != 0) return PingError::of(Kind::invalidCode, header.code);
  const std::uint16_t identifier = ntohs(header.identifier);
  if (identifier != expected.identifier) {
    return PingError::of(Kind::identifierMismatch, identifier, expected.identifier);
  }
  const std::int64_t sequence = ntohs(header.sequenceNumber);
  if (expected.currentIndex >= 0 && expected.currentIndex == sequence) return true;
  // With index 5 current and 3 errored, a reply numbered 3 is ignored and one numbered 4 is an
  // error.
  const auto& errored = expected.erroredIndices;
  if (std::find(errored.begin(), errored.end(), sequence) != errored.end()) return false;
  return PingError::of(Kind::invalidSequenceIndex, sequence, expected.currentIndex);
}

}  // namespace vessora
