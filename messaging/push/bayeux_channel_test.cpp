/*
 * Checks the channel objects against a transport that only records, so no socket or queue delay is
 * involved. Tests call subscribe() or unsubscribe() and compare the recorded JSON, or pass reply
 * text to handle() and look at the state, the stored identifiers or the count of connect requests.
 * Since the recorder never answers, a reply exists only where a test supplies one. The last test
 * needs no transport and covers the mapping between channel names and values.
 */
#include "messaging/push/bayeux_channel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "messaging/push/bayeux_system_channels.h"

namespace vessora {
namespace {

using nlohmann::json;

// Stands in for the client: records every request and the transport calls.
class RecordingTransport final : public BayeuxChannelTransport {
 public:
  // Keeps copies in call order, so tests can tell requests apart by index.
  void send(const BayeuxClientChannel& channel, const json& message) override {
    sent.emplace_back(channel, message);
  }
  std::optional<std::string> clientID() const override { return id; }
  std::string subscriptionChannel() const override { return "/private"; }
  void setClientID(const std::string& clientID) override { storedIDs.push_back(clientID); }
  void sendConnect() override { ++connectRequests; }

  // Present from the start, so a request can go out without a handshake; a test that needs a
  // session without an identifier resets it.
  std::optional<std::string> id = "client-1";
  std::vector<std::pair<BayeuxClientChannel, json>> sent;
  std::vector<std::string> storedIDs;
  int connectRequests = 0;
};

class BayeuxChannelTest : public ::testing::Test {
 protected:
  // The channels hold the transport weakly, so this pointer is what keeps it alive during a test.
  // GoogleTest builds a new fixture for each test, which means the records start out empty.
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

// Whole JSON values are compared: key order and spacing do not matter, but an additional or
// missing key fails. The handshake request, for one, must carry no clientId even though the
// transport has one.
TEST_F(BayeuxChannelTest, RequestsAreExactlyTheseObjects) {
  HandshakeSystemChannel handshake(HandshakeSystemChannel::Credentials("jo", "token-1"), transport);
  ConnectSystemChannel connect(transport, {});
  BayeuxChannel subscribe(BayeuxClientChannel::subscribe(), transport);
  ASSERT_TRUE(handshake.subscribe());
  ASSERT_TRUE(connect.subscribe());
  ASSERT_TRUE(subscribe.subscribe());

  // An assertion rather than an expectation, because the lines below index into the vector and
  // must not run if it is shorter.
  ASSERT_EQ(transport->sent.size(), 3u);
  EXPECT_EQ(transport->sent[0].first, BayeuxClientChannel::handshake());
  EXPECT_EQ(transport->sent[0].second, json::parse(R"({"channel":"/meta/handshake","version":"1.0",
      "supportedConnectionTypes":["websocket"],"usernameHandshake":"jo","accessTokenHandshake":"token-1"})"));
  EXPECT_EQ(transport->sent[1].first, BayeuxClientChannel::connect());
  EXPECT_EQ(transport->sent[1].second,
            json::parse(R"({"channel":"/meta/connect","clientId":"client-1","connectionType":"websocket"})"));
  EXPECT_EQ(transport->sent[2].first, BayeuxClientChannel::subscribe());
  EXPECT_EQ(transport->sent[2].second,
            json::parse(R"({"channel":"/meta/subscribe","clientId":"client-1","subscription":"/private"})"));
}

TEST_F(BayeuxChannelTest, UnsubscribeLeavesTheChannelOnlyWhenInIt) {
  BayeuxChannel channel(BayeuxClientChannel::subscribe(), transport);
  EXPECT_FALSE(channel.unsubscribe()) << "not subscribed: nothing to leave";
  channel.subscribe();
  ASSERT_TRUE(channel.unsubscribe());
  EXPECT_EQ(channel.state(), BayeuxChannel::State::unsubscribed);
  // Index 0 holds the subscribe request and index 1 the unsubscribe request; the refused call
  // before them left no entry.
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[1].first, BayeuxClientChannel::unsubscribe());
  EXPECT_EQ(transport->sent[1].second,
            json::parse(R"({"channel":"/meta/unsubscribe","clientId":"client-1","subscription":"/private"})"));
  EXPECT_FALSE(channel.unsubscribe());
}

TEST_F(BayeuxChannelTest, SubscriptionStateMachine) {
  BayeuxChannel channel(BayeuxClientChannel::subscribe(), transport);
  const std::string confirmed =
      R"({"clientId":"client-1","channel":"/meta/subscribe","successful":true,"subscription":"/private"})";

  // The text is a valid confirmation, but the state is still unsubscribed, so handle() does not
  // even examine it as one. With no receiver set, it is dropped.
  channel.handle(confirmed);
  EXPECT_EQ(channel.state(), BayeuxChannel::State::unsubscribed) << "a reply nobody asked for changes nothing";

  EXPECT_TRUE(channel.subscribe());
  EXPECT_FALSE(channel.subscribe()) << "no second request while subscribing";
  EXPECT_EQ(transport->sent.size(), 1u);

  // Each of these replies fails for one reason: the first is not successful, the second names
  // /other instead of /private, and the third lacks the subscription key and does not decode. The
  // channel keeps waiting after all three.
  channel.handle(R"({"clientId":"client-1","channel":"/meta/subscribe","successful":false,"subscription":"/private"})");
  channel.handle(R"({"clientId":"client-1","channel":"/meta/subscribe","successful":true,"subscription":"/other"})");
  channel.handle(R"({"clientId":"client-1","channel":"/meta/subscribe","successful":true})");
  EXPECT_EQ(channel.state(), BayeuxChannel::State::subscribing);

  channel.handle(confirmed);
  EXPECT_EQ(channel.state(), BayeuxChannel::State::subscribed);
  EXPECT_FALSE(channel.subscribe());

  // Resetting through setState() sends nothing, unlike unsubscribe(), so the count of two below is
  // made up of the two subscribe requests. BayeuxClient resets its channels this way when a
  // connection is lost.
  channel.setState(BayeuxChannel::State::unsubscribed);
  EXPECT_TRUE(channel.subscribe()) << "a reset channel asks again";
  EXPECT_EQ(transport->sent.size(), 2u);
}

TEST_F(BayeuxChannelTest, RepliesThatDoNotConfirmGoToTheReceiverUntilItLetsGo) {
  std::vector<std::string> received;
  BayeuxChannel channel(BayeuxClientChannel::subscribe(), transport, {}, [&](std::string_view data) {
    received.emplace_back(data);
    // The size is 1 after the first reply, so true keeps the callback; it is 2 after the second,
    // so false drops it. The third reply then finds no receiver, and the size stays at 2.
    return received.size() < 2;
  });
  channel.subscribe();
  const std::string other =
      R"({"clientId":"client-1","channel":"/meta/subscribe","successful":true,"subscription":"/other"})";
  channel.handle(other);
  channel.handle(other);
  channel.handle(other);
  EXPECT_EQ(received.size(), 2u);
}

TEST_F(BayeuxChannelTest, NothingIsSentWithoutClientIdentifierOrTransport) {
  // Without an identifier, subscribe() returns before it touches the state, which is why the
  // channel must still be unsubscribed below.
  transport->id.reset();
  BayeuxChannel subscribe(BayeuxClientChannel::subscribe(), transport);
  ConnectSystemChannel connect(transport, {});
  EXPECT_FALSE(subscribe.subscribe());
  EXPECT_FALSE(connect.subscribe());
  EXPECT_EQ(subscribe.state(), BayeuxChannel::State::unsubscribed);

  // An empty weak pointer locks to null just as an expired one does, so this stands for a
  // transport that has been destroyed.
  std::weak_ptr<RecordingTransport> gone;
  BayeuxChannel orphan(BayeuxClientChannel::subscribe(), gone);
  EXPECT_FALSE(orphan.subscribe());
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(BayeuxChannelTest, HandshakeNeedsBothCredentials) {
  // No credentials, only the user name, only the token: each set lacks at least one of the two
  // values, and none may lead to a request.
  for (const auto& values : {std::map<std::string, std::string>{},
                             std::map<std::string, std::string>{{"usernameHandshake", "jo"}},
                             std::map<std::string, std::string>{{"accessTokenHandshake", "t"}}}) {
    HandshakeSystemChannel handshake(HandshakeSystemChannel::Credentials(values), transport);
    EXPECT_FALSE(handshake.subscribe());
  }
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(BayeuxChannelTest, HandshakeReplyDeliversItsClientIdentifierWhenEveryKeyFits) {
  HandshakeSystemChannel handshake(HandshakeSystemChannel::Credentials("jo", "t"), transport);
  struct Case {
    const char* reply;
    bool delivers;
  };
  // The second row is delivered although successful is false: the keys and their types count here,
  // not the outcome. The others fail on a missing supportedConnectionTypes, a missing clientId, a
  // string where a bool belongs, and text that is not JSON.
  const Case cases[] = {
      {R"({"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":["websocket"],"clientId":"a"})", true},
      {R"({"channel":"/meta/handshake","successful":false,"version":"1.0","supportedConnectionTypes":[],"clientId":"b"})", true},
      {R"({"channel":"/meta/handshake","successful":true,"version":"1.0","clientId":"c"})", false},
      {R"({"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":["websocket"]})", false},
      {R"({"channel":"/meta/handshake","successful":"yes","version":"1.0","supportedConnectionTypes":[],"clientId":"d"})", false},
      {R"(not json)", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    handshake.handle(c.reply);
    // Only rows marked as delivering are parsed, since parsing the last row would throw. The
    // result is a, then b, and the comparison below checks their order too.
    if (c.delivers) expected.push_back(json::parse(c.reply)["clientId"]);
  }
  EXPECT_EQ(transport->storedIDs, expected);
}

TEST_F(BayeuxChannelTest, ConnectChainGoesOnOnlyAfterSuccessfulReplies) {
  ConnectSystemChannel connect(transport, {});
  connect.handle(R"({"channel":"/meta/connect","clientId":"client-1","successful":true})");
  EXPECT_EQ(transport->connectRequests, 1);
  connect.handle(R"({"channel":"/meta/connect","clientId":"client-1","successful":false})");
  // This reply claims success but has no clientId, so it must not continue the chain either; the
  // count stays at 1.
  connect.handle(R"({"channel":"/meta/connect","successful":true})");
  EXPECT_EQ(transport->connectRequests, 1);
  // The chain asks again on the same channel object after each successful reply, so the limit that
  // BayeuxChannel::subscribe() sets on repeated calls must not apply here.
  EXPECT_TRUE(connect.subscribe());
  EXPECT_TRUE(connect.subscribe()) << "connect requests are not limited by a state";
}

TEST(BayeuxClientChannel, NamesAndReceivedNames) {
  EXPECT_EQ(BayeuxClientChannel::handshake().name(), "/meta/handshake");
  EXPECT_EQ(BayeuxClientChannel::connect().name(), "/meta/connect");
  EXPECT_EQ(BayeuxClientChannel::subscribe().name(), "/meta/subscribe");
  EXPECT_EQ(BayeuxClientChannel::unsubscribe().name(), "/meta/unsubscribe");
  // A name taken from a received message must equal the built-in value, because BayeuxClient looks
  // up its channels by that name.
  EXPECT_EQ(BayeuxClientChannel("/meta/connect"), BayeuxClientChannel::connect());
  EXPECT_EQ(BayeuxClientChannel("/meta/unsubscribe"), BayeuxClientChannel::unsubscribe());
  // Matching is case-sensitive: a capital C makes this an ordinary channel that keeps its name as
  // given.
  EXPECT_EQ(BayeuxClientChannel("/meta/Connect"), BayeuxClientChannel::other("/meta/Connect"));
  EXPECT_EQ(BayeuxClientChannel("/x").name(), "/x");
}

}  // namespace
}  // namespace vessora
