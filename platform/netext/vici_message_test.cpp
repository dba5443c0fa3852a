/*
 * Pins the wire format of control messages byte by byte and checks that decoding undoes encoding.
 * Messages are built with `add`, encoded, then compared with hand-written bytes or decoded and
 * queried. Refusals are tested on both sides: the encoder's for names and values too long for
 * their length prefix, the decoder's for truncated, unbalanced or misplaced elements. Packets put
 * a type byte and, for some types, a name in front of the message.
 */
#include "platform/netext/vici_message.h"

#include <gtest/gtest.h>

namespace vessora::netext {
namespace {

// Built byte by byte, so zero bytes stay in the string; a conversion from a C string would stop at
// the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ViciMessageTest, EncodesSectionsListsAndValuesAsTheDaemonReadsThem) {
  ViciMessage inner;
  inner.add("auth", "eap");
  ViciMessage message;
  message.add("a", "xy").add("l", std::vector<std::string>{"1", ""}).add("s", inner);
  const auto encoded = encodeViciMessage(message);
  ASSERT_TRUE(encoded.isSuccess());
  // A value is code 3, a one-byte name length, the name, then a two-byte length with the high byte
  // first. List items are code 5 with the same two-byte length, so the empty item is 5, 0, 0 and
  // survives the round trip.
  EXPECT_EQ(*encoded, bytes({3, 1, 'a', 0, 2, 'x', 'y',                     // key "a" = "xy"
                             4, 1, 'l', 5, 0, 1, '1', 5, 0, 0, 6,           // list "l" = ["1", ""]
                             1, 1, 's', 3, 4, 'a', 'u', 't', 'h', 0, 3, 'e', 'a', 'p', 2}));
  const auto decoded = decodeViciMessage(*encoded);
  ASSERT_TRUE(decoded.isSuccess());
  EXPECT_EQ(decoded->value("a"), "xy");
  ASSERT_NE(decoded->find("l"), nullptr);
  EXPECT_EQ(decoded->find("l")->list, (std::vector<std::string>{"1", ""}));
  ASSERT_TRUE(decoded->section("s").has_value());
  EXPECT_EQ(decoded->section("s")->value("auth"), "eap");
  EXPECT_EQ(decoded->value("s"), std::nullopt);
}

TEST(ViciMessageTest, AValueCannotEndItsSectionOrStartAnother) {
  // Element bytes inside a value travel as data: the framing is by length.
  ViciMessage message;
  // The value is twelve bytes long, so its length prefix carries the decoder past the 2 that would
  // close a section and the 1 that would open one.
  message.add("password", bytes({2, 1, 3, 's', 'e', 'c', 't', 'i', 'o', 'n', 6, 0}));
  const auto decoded = decodeViciMessage(*encodeViciMessage(message));
  ASSERT_TRUE(decoded.isSuccess());
  ASSERT_EQ(decoded->entries.size(), 1u);
  EXPECT_EQ(decoded->value("password"), bytes({2, 1, 3, 's', 'e', 'c', 't', 'i', 'o', 'n', 6, 0}));
}

TEST(ViciMessageTest, WhatCannotBeFramedIsRefused) {
  ViciMessage longName;
  longName.add(std::string(256, 'n'), "v");
  EXPECT_TRUE(encodeViciMessage(longName).error().is(ViciCodingError::nameTooLong));
  ViciMessage longValue;
  longValue.add("n", std::string(65536, 'v'));
  EXPECT_TRUE(encodeViciMessage(longValue).error().is(ViciCodingError::valueTooLong));
  ViciMessage longItem;
  longItem.add("n", std::vector<std::string>{std::string(65536, 'v')});
  EXPECT_TRUE(encodeViciMessage(longItem).error().is(ViciCodingError::valueTooLong));
  ViciMessage fits;
  // One and two length bytes can count to 255 and 65,535 at most, so this pair just passes while
  // one byte more is refused above.
  fits.add(std::string(255, 'n'), std::string(65535, 'v'));
  EXPECT_TRUE(encodeViciMessage(fits).isSuccess());
}

TEST(ViciMessageTest, MalformedMessagesAreRefused) {
  const std::vector<std::string> cases = {
      bytes({3, 5, 'a'}),                 // name runs past the end
      bytes({3, 1, 'a', 0, 9, 'x'}),      // value runs past the end
      bytes({1, 1, 's', 3, 1, 'a', 0, 0}),  // section never closed
      bytes({2}),                         // section end at top level
      bytes({4, 1, 'l', 5, 0, 0}),        // list never closed
      bytes({4, 1, 'l', 3, 0, 0, 6}),     // a key inside a list
      bytes({9, 1, 'x'}),                 // no such element
  };
  for (const auto& bad : cases) EXPECT_TRUE(decodeViciMessage(bad).isFailure()) << testing::PrintToString(bad);
  std::string deep;
  // Forty openings are matched by forty ends, so the nesting depth alone is left as the reason to
  // refuse.
  for (int i = 0; i < 40; ++i) deep += bytes({1, 1, 's'});
  for (int i = 0; i < 40; ++i) deep += bytes({2});
  EXPECT_TRUE(decodeViciMessage(deep).isFailure());
}

TEST(ViciMessageTest, PacketsCarryTheirNameOnlyWhereTheTypeHasOne) {
  ViciMessage body;
  body.add("ike", "vessora");
  const auto request = encodeViciPacket({ViciPacketType::commandRequest, "initiate", body});
  ASSERT_TRUE(request.isSuccess());
  EXPECT_EQ(request->substr(0, 10), bytes({0, 8, 'i', 'n', 'i', 't', 'i', 'a', 't', 'e'}));
  const auto back = decodeViciPacket(*request);
  ASSERT_TRUE(back.isSuccess());
  EXPECT_EQ(back->name, "initiate");
  EXPECT_EQ(back->message.value("ike"), "vessora");

  const auto confirm = decodeViciPacket(bytes({5}));
  ASSERT_TRUE(confirm.isSuccess());
  EXPECT_EQ(confirm->type, ViciPacketType::eventConfirm);
  // A confirm carries neither name nor message, so even one trailing byte is refused. Below, 8 is
  // one past the last packet type, and the event promises a name of four bytes but has one.
  EXPECT_TRUE(decodeViciPacket(bytes({5, 0})).isFailure());
  EXPECT_TRUE(decodeViciPacket(bytes({8})).isFailure());
  EXPECT_TRUE(decodeViciPacket(bytes({7, 4, 'a'})).isFailure());
}

}  // namespace
}  // namespace vessora::netext
