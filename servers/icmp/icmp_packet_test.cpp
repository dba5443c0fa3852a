/*
 * Checks the echo packet code without a network: request bytes and their checksum, the refused
 * all-ones sum, and tables of datagrams for the header search and the reply check. Replies are
 * made from built requests and wrapped in a made-up IPv4 header. The broken ones pass the checks
 * that come before the one they aim at, so the order of those checks matters here.
 */
#include "servers/icmp/icmp_packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "servers/icmp/ping_error.h"

namespace vessora {
namespace {

using Kind = PingError::Kind;
using Bytes = std::vector<std::uint8_t>;

const UUID kZeroFingerprint(std::array<std::uint8_t, 16>{});
const UUID kFingerprint(std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

// An IPv4 datagram around an ICMP message, with `headerWords` 32-bit words
// of IPv4 header.
Bytes datagram(const Bytes& message, int headerWords = 5) {
  Bytes bytes(headerWords * 4, 0);
  // The high four bits hold version 4 and the low four the length in words: 5 words give 0x45, 6
  // give 0x46.
  bytes[0] = static_cast<std::uint8_t>(0x40 | headerWords);
  bytes[9] = 1;
  bytes.insert(bytes.end(), message.begin(), message.end());
  return bytes;
}

// An echo reply of ours made from a request by flipping its type and
// recomputing the checksum.
Bytes reply(std::uint16_t identifier, std::uint16_t sequence, const UUID& fingerprint = kFingerprint,
            std::int64_t payloadSize = 16) {
  // Dereferenced unchecked, so the payload size must be even.
  Bytes message = *makeEchoRequest(identifier, sequence, fingerprint, payloadSize);
  ICMPHeader header;
  std::memcpy(&header, message.data(), sizeof header);
  header.type = 0;
  // The request's old checksum is still in the header here, which does no harm: icmpChecksum
  // leaves that field out.
  header.checksum = *icmpChecksum(header, std::span(message).subspan(sizeof header));
  std::memcpy(message.data(), &header, sizeof header);
  return message;
}

std::optional<PingError> errorOf(const Result<bool>& result) {
  if (result.isSuccess()) return std::nullopt;
  // validateReply fails with nothing but a PingError, and the unchecked cast relies on that.
  return *result.error().as<PingError>();
}

TEST(IcmpPacketTest, RequestBytesMatchTheFixtures) {
  // As big-endian words, 0x0800 + 0x1234 = 0x1A34, whose complement is the 0xE5CB in the
  // checksum's place.
  const Bytes expected = {0x08, 0x00, 0xE5, 0xCB, 0x12, 0x34, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(*makeEchoRequest(0x1234, 0, kZeroFingerprint, 16), expected);
  EXPECT_EQ(*makeEchoRequest(0x1234, 0, kZeroFingerprint, 0), expected) << "the fingerprint is always whole";

  // Any request with its checksum added back sums to 0xFFFF, the RFC 1071 test.
  for (std::int64_t size : {16, 20, 64}) {
    auto request = *makeEchoRequest(0xBEEF, 513, kFingerprint, size);
    // The 8 bytes before the payload plus the payload, which is at least the 16-byte fingerprint:
    // sizes 16, 20 and 64 give 24, 28 and 72 bytes.
    ASSERT_EQ(request.size(), static_cast<std::size_t>(std::max<std::int64_t>(24, size + 8)));
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < request.size(); i += 2) sum += (request[i] << 8) | request[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu) << size;
    EXPECT_EQ(request[4], 0xBE);
    // 513 is 0x0201, so the low byte 1 comes last.
    EXPECT_EQ(request[7], 1) << "sequence 513 in network order";
  }
  auto odd = makeEchoRequest(1, 0, kFingerprint, 17);
  ASSERT_TRUE(odd.isFailure());
  EXPECT_TRUE(odd.error().is(PingError::of(Kind::unexpectedPayloadLength)));
}

TEST(IcmpPacketTest, AFoldedSumOfAllOnesIsRefused) {
  // type/code word 0x0008 (host order on little-endian) plus payload words
  // chosen to bring the folded sum to 0xFFFF.
  ICMPHeader header;
  header.type = 8;
  std::uint16_t typeAndCode;
  std::memcpy(&typeAndCode, &header, 2);
  // On a little-endian host this is 0xFFFF - 0x0008 = 0xFFF7; the other words are zero, so the sum
  // needs no folding.
  const std::uint16_t rest = static_cast<std::uint16_t>(0xFFFF - typeAndCode);
  std::memcpy(header.payload.data(), &rest, 2);
  auto checksum = icmpChecksum(header, {});
  ASSERT_TRUE(checksum.isFailure());
  EXPECT_TRUE(checksum.error().is(PingError::of(Kind::checksumOutOfBounds)));
}

TEST(IcmpPacketTest, HeaderOffsetTable) {
  const Bytes message = reply(7, 0);
  struct Case {
    Bytes bytes;
    std::optional<std::size_t> offset;
  };
  Bytes v6 = datagram(message);
  // Only the version changes, to 6; the length bits still say 20 bytes.
  v6[0] = 0x65;
  Bytes udp = datagram(message);
  udp[9] = 17;
  Bytes longHeader = datagram(message, 6);
  const Bytes whole = datagram(message);
  // The cut rows lie one byte under a limit: 43 against the 44-byte minimum, and 47 against a
  // 24-byte IPv4 header plus 24 for the message.
  const Case cases[] = {
      {datagram(message), 20},
      {Bytes(whole.begin(), whole.begin() + 43), std::nullopt},
      {v6, std::nullopt},
      {udp, std::nullopt},
      {longHeader, 24},
      {Bytes(longHeader.begin(), longHeader.begin() + 47), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(echoHeaderOffset(c.bytes), c.offset) << c.bytes.size();
}

TEST(IcmpPacketTest, ReplyValidationTable) {
  // Identifier 7, current index 5, and index 3 as a request that has already failed.
  const EchoExpectation expected{7, kFingerprint, 5, {3}};
  auto with = [](Bytes message, std::size_t at, std::uint8_t value) {
    message[at] = value;
    return message;
  };
  Bytes shortDatagram = datagram(reply(7, 5));
  shortDatagram.resize(43);
  Bytes paddedHeader = datagram(reply(7, 5), 6);
  // 46 bytes pass the 44-byte minimum, but the 24-byte header leaves only 22 for the message, so
  // the offset is refused and not the length.
  paddedHeader.resize(46);
  Bytes v6 = datagram(reply(7, 5));
  v6[0] = 0x65;
  const Bytes request = *makeEchoRequest(7, 5, kFingerprint, 16);
  Bytes wrongCode = reply(7, 5);
  {
    ICMPHeader header;
    std::memcpy(&header, wrongCode.data(), sizeof header);
    header.code = 3;
    // Summed again so that the row gets past the checksum comparison and fails on the code.
    header.checksum = *icmpChecksum(header, {});
    std::memcpy(wrongCode.data(), &header, sizeof header);
  }
  Bytes oddExtra = reply(7, 5, kFingerprint, 18);
  // Two extra bytes become one, which makes the payload odd.
  oddExtra.pop_back();

  struct Case {
    const char* what;
    Bytes datagram;
    std::optional<bool> accepted;  // none when an error is expected
    std::optional<PingError> error;
  };
  const Case cases[] = {
      {"our reply", datagram(reply(7, 5)), true, {}},
      {"our reply after a longer header", datagram(reply(7, 5), 6), true, {}},
      {"43 bytes", shortDatagram, {}, PingError::of(Kind::invalidLength, 43)},
      {"24-byte header in 46 bytes", paddedHeader, {}, PingError::of(Kind::invalidHeaderOffset)},
      {"IPv6", v6, {}, PingError::of(Kind::invalidHeaderOffset)},
      {"another pinger's, broken", datagram(with(reply(7, 5, kZeroFingerprint), 2, 0)), false, {}},
      {"our own request looped back", datagram(request), false, {}},
      {"wrong checksum", datagram(with(with(reply(7, 5), 2, 0), 3, 0)), {},
       PingError::of(Kind::checksumMismatch, 0, *icmpChecksum(ICMPHeader{0, 0, 0, htons(7), htons(5),
                                                                          kFingerprint.bytes()}, {}))},
      {"wrong code", datagram(wrongCode), {}, PingError::of(Kind::invalidCode, 3)},
      {"other identifier", datagram(reply(8, 5)), {}, PingError::of(Kind::identifierMismatch, 8, 7)},
      {"late reply to a failed request", datagram(reply(7, 3)), false, {}},
      {"reply to an unknown request", datagram(reply(7, 4)), {}, PingError::of(Kind::invalidSequenceIndex, 4, 5)},
      {"odd extra payload", datagram(oddExtra), {}, PingError::of(Kind::unexpectedPayloadLength)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = validateReply(c.datagram, expected);
    if (c.accepted) {
      // A failed ASSERT_TRUE ends the whole test and leaves later rows unrun; the trace names the
      // row.
      ASSERT_TRUE(result) << result.error().description();
      EXPECT_EQ(*result, *c.accepted);
    } else {
      EXPECT_EQ(errorOf(result), c.error);
    }
  }
}

}  // namespace
}  // namespace vessora
