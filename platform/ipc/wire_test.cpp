/*
 * Exercises the message encoding, the framing and the ValueType checks through their public
 * functions, without a socket. Messages are encoded and decoded again to show that nothing changes
 * on the way, apart from invalid UTF-8, which is replaced. Handwritten texts and lengths then
 * cover what a well-behaved sender would not produce. Each test builds its own data, so their
 * order does not matter.
 */
#include "platform/ipc/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessora::ipc {
namespace {

// Wraps the leaf in `depth` arrays, so the leaf itself sits one level deeper: with 7 arrays it is
// at depth 8 when decoding starts at 1.
Value deeplyNested(int depth) {
  Value v = std::string("leaf");
  for (int i = 0; i < depth; ++i) v = Array{v};
  return v;
}

TEST(WireTest, EveryArgumentKindRoundTrips) {
  // The list covers each alternative of Value, with empty containers and both ends of the integer
  // range. The smallest integer is written as a subtraction because its positive counterpart does
  // not fit in 64 signed bits. The last entry reaches exactly the permitted depth.
  const std::vector<Value> values = {
      Null{},
      true,
      false,
      std::int64_t{-9'223'372'036'854'775'807 - 1},
      std::int64_t{9'223'372'036'854'775'807},
      std::string(""),
      std::string("line\nwith \"quotes\" and ünïcode"),
      Array{},
      Array{"8.8.8.8", "1.1.1.1"},
      Dictionary{},
      Dictionary{{"Wi-Fi", Array{"9.9.9.9"}}, {"Ethernet", Array{}}},
      RemoteError{"io.vessora.main.hive.error", 5102},
      ArchivedObject{"HardwarePort", {{"port", "Ethernet"}, {"device", "en0"}}},
      Array{ArchivedObject{"InterfaceConfiguration", {{"device", "utun3"}, {"inet", "10.8.0.2"}, {"inet6", ""}}}},
      deeplyNested(kMaxValueDepth - 1),
  };
  for (const Value& value : values) {
    Message call;
    call.kind = Message::Kind::call;
    call.id = 42;
    call.selector = "echo:completion:";
    call.expectsReply = true;
    // The value is sent twice to show that a call keeps more than one argument.
    call.arguments = {value, value};
    auto decoded = decodeMessage(encodeMessage(call));
    ASSERT_TRUE(decoded.isSuccess()) << encodeMessage(call);
    EXPECT_EQ(decoded->kind, Message::Kind::call);
    EXPECT_EQ(decoded->id, 42u);
    EXPECT_EQ(decoded->selector, "echo:completion:");
    EXPECT_TRUE(decoded->expectsReply);
    EXPECT_EQ(decoded->arguments, call.arguments) << encodeMessage(call);
  }
}

// These kinds carry fewer fields than a call, so they check that encoder and decoder agree on
// which ones to leave out.
TEST(WireTest, AnswersAndAcceptRoundTrip) {
  Message failure;
  failure.kind = Message::Kind::failure;
  failure.id = 7;
  failure.reason = "unknown selector";
  auto decoded = decodeMessage(encodeMessage(failure));
  ASSERT_TRUE(decoded.isSuccess());
  EXPECT_EQ(decoded->kind, Message::Kind::failure);
  EXPECT_EQ(decoded->reason, "unknown selector");

  Message accept;
  accept.kind = Message::Kind::accept;
  EXPECT_EQ(decodeMessage(encodeMessage(accept))->kind, Message::Kind::accept);
}

TEST(WireTest, InvalidUtf8InAStringIsReplacedNotFatal) {
  Message reply;
  reply.kind = Message::Kind::reply;
  reply.id = 1;
  // Neither byte can occur in UTF-8, so each becomes its own replacement character, EF BF BD, and
  // the text around them survives.
  reply.arguments = {std::string("ok \xff\xfe end")};
  auto decoded = decodeMessage(encodeMessage(reply));
  ASSERT_TRUE(decoded.isSuccess());
  EXPECT_EQ(decoded->arguments[0].get<std::string>(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST(WireTest, MalformedMessagesAreRejected) {
  // The 200 nested arrays are far beyond kMaxValueDepth, though the brackets balance and the JSON
  // is well formed.
  std::string deep = R"({"kind":"reply","id":1,"arguments":[)" + std::string(200, '[') + std::string(200, ']') + "]}";
  // Most cases differ from a valid message in one point, so that a single check has to catch them:
  // a missing or mistyped field, a number that does not fit int64, an unknown tag or a sixth
  // member in a call. Raw invalid UTF-8 is refused on arrival, although the encoder replaces it
  // when sending.
  const std::vector<std::string> cases = {
      "",
      "not json",
      "[]",
      R"({"kind":"call"})",
      R"({"kind":"shout","id":1})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true})",
      R"({"kind":"call","id":-1,"selector":"a:","reply":true,"arguments":[]})",
      R"({"kind":"call","id":1,"selector":7,"reply":true,"arguments":[]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":"yes","arguments":[]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":{}})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[1.5]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[18446744073709551615]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[{"mystery":1}]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[{"error":{"domain":"d"}}]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[{"object":{"class":1,"fields":{}}}]})",
      R"({"kind":"call","id":1,"selector":"a:","reply":true,"arguments":[],"extra":0})",
      "{\"kind\":\"reply\",\"id\":1,\"arguments\":[\"\xff\"]}",
      R"({"kind":"failure","id":1})",
      deep,
  };
  for (const std::string& text : cases) {
    auto decoded = decodeMessage(text);
    ASSERT_TRUE(decoded.isFailure()) << text;
    EXPECT_TRUE(decoded.error().is(WireError::malformed)) << text;
  }
}

TEST(WireTest, FrameReaderReassemblesFramesCutAnywhere) {
  // The stream is 9 + 4 + 70004 = 70017 bytes long. Cut into pieces of 4093, the first piece holds
  // two whole frames and the start of the third, which then needs 17 more.
  std::string stream = *frame("first") + *frame("") + *frame(std::string(70'000, 'x'));
  FrameReader reader;
  std::vector<std::string> payloads;
  for (std::size_t i = 0; i < stream.size(); i += 4093) {
    reader.append(std::string_view(stream).substr(i, 4093));
    while (auto next = reader.next().value()) payloads.push_back(*next);
  }
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ(payloads[0], "first");
  EXPECT_EQ(payloads[1], "");
  EXPECT_EQ(payloads[2].size(), 70'000u);
  // The loop above took out every complete frame, so leftover bytes here would mean that the
  // reader had lost its place.
  EXPECT_FALSE(reader.hasPartialFrame());
}

TEST(WireTest, OversizedFramesAreRefusedBothWays) {
  // A payload of exactly the limit is still accepted; the next line shows that one more byte is
  // not.
  EXPECT_TRUE(frame(std::string(kMaxFrameSize, 'x')).isSuccess());
  EXPECT_TRUE(frame(std::string(kMaxFrameSize + 1, 'x')).error().is(WireError::frameTooLarge));

  FrameReader reader;
  // The explicit length is needed because the first byte is zero and would otherwise end the
  // string. The four bytes read as 0x00100001, which is 1048577, and no payload has to follow for
  // the refusal.
  reader.append(std::string("\x00\x10\x00\x01", 4));  // one byte over the limit
  EXPECT_TRUE(reader.next().error().is(WireError::frameTooLarge));
  // The stream cannot be trusted afterwards, even if valid frames follow.
  reader.append(*frame("later"));
  EXPECT_TRUE(reader.next().isFailure());
}

// Near misses are paired with matches: the integer 1 is no boolean, a bare string is no error, and
// one element of the wrong type or class spoils an array.
TEST(WireTest, ValueTypesCheckShapeAndClass) {
  using Kind = ValueType::Kind;
  struct Case {
    ValueType type;
    Value value;
    bool matches;
  };
  const std::vector<Case> cases = {
      {{Kind::boolean}, true, true},
      {{Kind::boolean}, std::int64_t{1}, false},
      {{Kind::integer}, std::int64_t{1}, true},
      {{Kind::string}, Null{}, false},
      {{Kind::stringArray}, Array{"a", "b"}, true},
      {{Kind::stringArray}, Array{"a", std::int64_t{2}}, false},
      {{Kind::stringArrayDictionary}, Dictionary{{"a", Array{"x"}}}, true},
      {{Kind::stringArrayDictionary}, Dictionary{{"a", "x"}}, false},
      {{Kind::optionalError}, Null{}, true},
      {{Kind::optionalError}, RemoteError{"d", 1}, true},
      {{Kind::optionalError}, "error", false},
      {{Kind::objectArray, "HardwarePort"}, Array{ArchivedObject{"HardwarePort", {}}}, true},
      {{Kind::objectArray, "HardwarePort"}, Array{ArchivedObject{"Other", {}}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.matches(c.value), c.matches) << int(c.type.kind);
  }
}

}  // namespace
}  // namespace vessora::ipc
