/*
 * Checks that encoding and decoding undo each other, that cut or overlong bytes are refused, and
 * that framing holds over a real socket pair. Two sample lists feed both the round trip and the
 * refusal test, so a sample added to either is checked both ways. The samples favour what a byte
 * format loses easily: zero bytes, empty against absent values, and long data.
 */
#include "platform/keychain/agent_wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "platform/base/descriptor.h"

namespace vessora::keychain::agent {
namespace {

using Operation = Request::Operation;

std::vector<Request> requests() {
  Request add{.operation = Operation::add};
  add.attributes = {"svc", "acct", "group", true, Accessibility::whenPasscodeSetThisDeviceOnly};
  add.value = {0x00, 0xff, 0x0a, 0x00};
  // 70000 does not fit in 16 bits, so the length needs its third byte.
  Request update{.operation = Operation::update, .value = Data(70'000, 0x5a)};
  update.accessible = Accessibility::whenUnlocked;
  update.query.account = "acct";
  update.query.synchronizable = SynchronizableMatch::any;
  Request look{.operation = Operation::copyMatching};
  // The service and the reference are present but empty while the account is absent; decoding must
  // keep the two states apart.
  look.query = {.service = "", .accessGroup = "g", .persistentRef = Data{}, .matchAll = true, .returnData = true,
                .returnAttributes = true, .returnPersistentRef = true};
  Request remove{.operation = Operation::remove};
  remove.query.persistentRef = Data{'/', 'o', 0};
  return {Request{}, add, update, look, remove};
}

std::vector<Found> replies() {
  Match whole{Attributes{"s", "a", std::nullopt, false, Accessibility::afterFirstUnlock}, Data{0, 1, 2}, Data{'r'}};
  // Encodes to seven bytes: 00 for no attributes, 01 and a zero length for the data, 00 for no
  // reference.
  Match bare{std::nullopt, Data{}, std::nullopt};
  return {Found{success, {}}, Found{itemNotFound, {}}, Found{invalidEncoding, {}},
          Found{success, {whole, bare, whole}}};
}

TEST(AgentWireTest, CallsAndAnswersComeThroughWhole) {
  for (const auto &request : requests()) EXPECT_EQ(decodeRequest(encode(request)), request);
  for (const auto &reply : replies()) {
    const auto decoded = decodeReply(encode(reply));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, reply.status);
    ASSERT_EQ(decoded->items.size(), reply.items.size());
    for (std::size_t i = 0; i < reply.items.size(); ++i) {
      EXPECT_EQ(decoded->items[i].attributes, reply.items[i].attributes);
      EXPECT_EQ(decoded->items[i].data, reply.items[i].data);
      EXPECT_EQ(decoded->items[i].persistentRef, reply.items[i].persistentRef);
    }
  }
}

// A cut message, one with bytes to spare, or one naming a value that does
// not exist is refused whole rather than read as something else.
TEST(AgentWireTest, RefusesWhatIsNotExactlyOneMessage) {
  for (const auto &request : requests()) {
    const auto bytes = encode(request);
    // The step grows with the size: 0 to 8 are all tried, then 10, 12, 14, 16, 19 and so on, which
    // keeps the 70000-byte sample under a hundred tries.
    for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 8) {
      EXPECT_FALSE(decodeRequest(std::string_view(bytes).substr(0, size))) << size;
    }
    EXPECT_FALSE(decodeRequest(bytes + '\0'));
  }
  for (const auto &reply : replies()) {
    const auto bytes = encode(reply);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_FALSE(decodeReply(std::string_view(bytes).substr(0, size))) << size;
    }
    EXPECT_FALSE(decodeReply(bytes + '\0'));
  }
  auto badOperation = encode(Request{});
  // One past remove, which is 4.
  badOperation[0] = 5;
  EXPECT_FALSE(decodeRequest(badOperation));
  Request locked{.operation = Operation::add};
  locked.attributes.accessGroup = "g";
  auto badAccessibility = encode(locked);
  // The attributes end with the accessibility; then the query's three absent
  // texts, its match, and so on.
  const std::size_t accessibleAt = 1 + 4 + 4 + 1 + 4 + 1 + 1 + 1;
  ASSERT_EQ(badAccessibility[accessibleAt], 0);
  badAccessibility[accessibleAt] = 9;
  EXPECT_FALSE(decodeRequest(badAccessibility));
  // Four billion items announced in a few bytes must not size anything.
  EXPECT_FALSE(decodeReply(std::string("\0\0\0\0\xff\xff\xff\xff\0\0\0", 11)));
}

TEST(AgentWireTest, TheLinkCarriesMessagesAndRefusesOversizedOnes) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Descriptor near(ends[0]), far(ends[1]);

  ASSERT_TRUE(writeMessage(near.get(), "first"));
  ASSERT_TRUE(writeMessage(near.get(), ""));
  // Both messages are already waiting in the socket, so a read that took more than its own length
  // would swallow part of the second.
  EXPECT_EQ(readMessage(far.get()), "first");
  EXPECT_EQ(readMessage(far.get()), "");

  // Refused before anything is sent, so the next bytes on the link are the raw header below.
  EXPECT_FALSE(writeMessage(near.get(), std::string(kMaxMessageSize + 1, 'x')));
  const char oversized[] = {0x01, 0x00, 0x40, 0x00};  // one byte over 4 MiB
  // Written raw because writeMessage would refuse the size. No body follows, so the reader has to
  // refuse on the header alone.
  ASSERT_TRUE(writeAll(near.get(), std::string_view(oversized, 4)));
  EXPECT_FALSE(readMessage(far.get()));

  // A message cut short by the peer's end is no message.
  ASSERT_TRUE(writeAll(near.get(), std::string_view("\x09\0\0\0abc", 7)));
  // Nine bytes were announced and three sent; with this end still open the read would wait for the
  // other six.
  near.reset();
  EXPECT_FALSE(readMessage(far.get()));
  EXPECT_FALSE(writeMessage(far.get(), "to nobody"));
}

}  // namespace
}  // namespace vessora::keychain::agent
