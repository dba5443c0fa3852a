/*
 * Drives a BayeuxClient through whole sessions with fake sockets and a manual clock, so no network
 * or real waiting is involved. A test feeds socket events and server frames in, then looks at the
 * frames written, the states published, the batches handed to the output and the sockets opened or
 * closed. Most timing tests step to half a second before a deadline and then onto it, which pins
 * the moment from both sides. Work queued by an event runs when the clock is run or advanced, so
 * tests do that before checking its effects.
 */
#include "messaging/push/bayeux_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "messaging/push/fake_web_socket.h"
#include "messaging/push/push_console.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/clock.h"

namespace vessora {
namespace {

using nlohmann::json;
using Kind = net::WebSocketEvent::Kind;

constexpr const char* kChannel = "/private";
const std::string kHandshakeReply =
    R"([{"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":["websocket"],"clientId":"c1"}])";
const std::string kSubscribeReply =
    R"([{"clientId":"c1","channel":"/meta/subscribe","successful":true,"subscription":"/private"}])";

// The body is spliced into the JSON text as it stands, so it must hold nothing that needs
// escaping, such as a quote or a backslash. The other payload keys written here are the ones a
// message cannot be decoded without.
std::string dataFrame(const std::string& body) {
  return R"([{"channel":"/private","data":{"body":")" + body +
         R"(","priority":1,"username":"jo","created_at":"","expires_at":"","sent_at":""}}])";
}

class RecordingOutput final : public BayeuxClientOutput {
 public:
  // Each call is kept as its own batch, so a test can tell one delivery of two messages from two
  // deliveries.
  void didReceive(std::vector<VessoraNotification> messages) override { batches.push_back(std::move(messages)); }
  std::vector<std::vector<VessoraNotification>> batches;
};

class BayeuxClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<BayeuxClient> makeClient(bool autoReconnect = true,
                                           HandshakeSystemChannel::Credentials credentials = {"jo", "secret-token"}) {
    auto client = BayeuxClient::make("wss://push.test/faye", std::move(credentials), kChannel,
                                     output, autoReconnect, sockets.factory());
    // Subscribed before connect() is called, so `published` holds every state from the first
    // change on.
    client->stateEmitter().subscribe([this](BayeuxClientState state) {
      published.push_back(state);
      return true;
    });
    return client;
  }

  // Opens the socket and answers the handshake: the session is connected.
  void bringUp(BayeuxClient& client) {
    // On return the connect and subscribe requests have been written but neither is answered, so
    // both reply deadlines are running. A test that moves the clock far must first send
    // kSubscribeReply, or the client gives the socket up.
    client.connect();
    sockets.last().send(Kind::opened);
    clock.runUntilIdle();
    sockets.last().sendText(kHandshakeReply);
    clock.runUntilIdle();
  }

  std::vector<std::string> channelsWritten(const testing::FakeWebSocket& socket) const {
    std::vector<std::string> names;
    // The client writes each request as a bare object, whereas the server's frames wrap theirs in
    // an array. Looking up "channel" in a parsed array would throw.
    for (const auto& frame : socket.frames) names.push_back(json::parse(frame)["channel"]);
    return names;
  }

  // Declared first, so the manual clock is in place before the sockets and output are built and
  // outlives them.
  dispatch::ManualClockScope clock;
  testing::FakeWebSockets sockets;
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  std::vector<BayeuxClientState> published;
};

TEST_F(BayeuxClientTest, HandshakeConnectAndSubscribeInOrder) {
  auto client = makeClient();
  bringUp(*client);

  EXPECT_EQ(channelsWritten(sockets.last()),
            (std::vector<std::string>{"/meta/handshake", "/meta/connect", "/meta/subscribe"}));
  EXPECT_EQ(client->clientID(), "c1");
  // The list begins with preparing: the disconnected state the client starts in is not published
  // to the new subscriber.
  EXPECT_EQ(published, (std::vector<BayeuxClientState>{BayeuxClientState::preparing, BayeuxClientState::handshake,
                                                       BayeuxClientState::connect, BayeuxClientState::connected}));
  EXPECT_EQ(sockets.last().request.headers.value("Authorization"), "Bearer secret-token");
  EXPECT_EQ(sockets.last().request.url, "wss://push.test/faye");

  sockets.last().sendText(kSubscribeReply);
  EXPECT_EQ(client->channel(BayeuxClientChannel::subscribe())->state(), BayeuxChannel::State::subscribed);

  // A successful connect reply makes ConnectSystemChannel ask for the next connect request, so the
  // last frame written is a connect again rather than the subscribe.
  sockets.last().sendText(R"([{"channel":"/meta/connect","clientId":"c1","successful":true}])");
  EXPECT_EQ(channelsWritten(sockets.last()).back(), "/meta/connect") << "the long poll goes on";
}

TEST_F(BayeuxClientTest, NoAuthorizationHeaderWithoutToken) {
  // The map constructor allows credentials with a key left out, which the two-string constructor
  // cannot express.
  auto client = makeClient(true, HandshakeSystemChannel::Credentials(std::map<std::string, std::string>{{"usernameHandshake", "jo"}}));
  client->connect();
  EXPECT_FALSE(sockets.last().request.headers.value("Authorization"));
}

TEST_F(BayeuxClientTest, RequestsBeforeTheSocketOpensAreDropped) {
  auto client = makeClient();
  client->connect();
  // A request sent too early is discarded, not queued: after the socket opens, the only handshake
  // written is the client's own.
  client->send(BayeuxClientChannel::handshake(), json{{"channel", "/meta/handshake"}});
  EXPECT_TRUE(sockets.last().frames.empty());

  sockets.last().send(Kind::opened);
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  EXPECT_EQ(channelsWritten(sockets.last()), std::vector<std::string>{"/meta/handshake"})
      << "two opened events send one handshake";
}

TEST_F(BayeuxClientTest, FramesThatAreNotOneMessageAreDropped) {
  auto client = makeClient();
  bringUp(*client);
  const std::string message = dataFrame("hello");
  // The reader takes off a frame's first and last characters and expects one JSON value between
  // them. A trailing newline therefore leaves the closing bracket behind, two messages leave two
  // values, and "[]" leaves nothing. The remaining cases are bytes that are not UTF-8, a channel
  // that is not text, and a payload without its required keys.
  const std::string cases[] = {
      message + "\n",
      R"([{"channel":"/private","data":{}},{"channel":"/private","data":{}}])",
      "[]",
      "\xff\xfe",
      R"([{"channel":7}])",
      R"([{"channel":"/private","data":{"body":"no other keys"}}])",
  };
  for (const auto& frame : cases) sockets.last().sendText(frame);
  EXPECT_TRUE(output->batches.empty());

  // The same message without the newline gets through, which shows that the dropped frames neither
  // broke the session nor left anything to be delivered late.
  sockets.last().sendText(message);
  ASSERT_EQ(output->batches.size(), 1u);
  ASSERT_EQ(output->batches[0].size(), 1u);
  EXPECT_EQ(output->batches[0][0].payload.body, "hello");
}

// Shapes a burst never has still decode: a repeated key keeps its last
// value, and a whole number may be written with a fraction.
TEST_F(BayeuxClientTest, UnusualDataFramesAreDeliveredAsTheDecoderReadsThem) {
  auto client = makeClient();
  bringUp(*client);
  // readDataFrame refuses both a repeated key and a fraction, returning nothing, so the values
  // checked here come from the general reading.
  sockets.last().sendText(R"([{"channel":"/private","data":{"body":"first","priority":2.0,"username":"jo",)"
                          R"("created_at":"","expires_at":"","sent_at":"","body":"last"}}])");
  ASSERT_EQ(output->batches.size(), 1u);
  ASSERT_EQ(output->batches[0].size(), 1u);
  EXPECT_EQ(output->batches[0][0].payload.body, "last");
  EXPECT_EQ(output->batches[0][0].payload.priority, 2);
}

TEST_F(BayeuxClientTest, DataMessagesArriveBeforeTheSubscriptionIsConfirmed) {
  auto client = makeClient();
  bringUp(*client);
  // The subscribe request is still unanswered here, and the frame comes as binary instead of text.
  // Neither keeps the message from the output.
  net::WebSocketEvent binary{Kind::binary};
  binary.payload = dataFrame("early");
  sockets.last().send(binary);
  ASSERT_EQ(output->batches.size(), 1u);
}

// A server could invent channel names without end; none may cost an entry.
TEST_F(BayeuxClientTest, MessagesOnChannelsWeDoNotUseLeaveNoEntry) {
  auto client = makeClient();
  bringUp(*client);
  // Counted after bringUp, when the channels the session itself uses already have their entries.
  const auto before = client->channelCount();
  for (int i = 0; i < 1000; ++i) sockets.last().sendText(R"([{"channel":"/invented/)" + std::to_string(i) + R"("}])");
  EXPECT_EQ(client->channelCount(), before);

  sockets.last().sendText(kSubscribeReply);
  sockets.last().sendText(dataFrame("still heard"));
  EXPECT_EQ(client->channelCount(), before);
  EXPECT_EQ(output->batches.size(), 1u);
}

// Under the frame size limit a server can still nest brackets a hundred
// thousand deep; the decoder gives up early instead of building the tree.
TEST_F(BayeuxClientTest, DeeplyNestedFramesAreDroppedAndTheSessionGoesOn) {
  auto client = makeClient();
  bringUp(*client);
  const std::string depth(100'000, '[');
  // The nesting is tried in two places: inside the data of the subscribed channel, and under an
  // unknown key of a meta reply, where the value would be skipped and not stored.
  sockets.last().sendText(R"([{"channel":"/private","data":)" + depth + std::string(100'000, ']') + "}]");
  sockets.last().sendText(R"([{"channel":"/meta/connect","x":)" + depth + std::string(100'000, ']') + "}]");
  EXPECT_TRUE(output->batches.empty());
  sockets.last().sendText(dataFrame("after"));
  EXPECT_EQ(output->batches.size(), 1u);
  EXPECT_EQ(client->state(), BayeuxClientState::connected);
}

TEST_F(BayeuxClientTest, SecondHandshakeReplyReplacesTheIdentifierOnly) {
  auto client = makeClient();
  bringUp(*client);
  // The empty list of connection types is accepted, because decoding checks only that the key
  // holds an array of strings.
  sockets.last().sendText(
      R"([{"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":[],"clientId":"c2"}])");
  clock.runUntilIdle();
  EXPECT_EQ(client->clientID(), "c2");
  EXPECT_EQ(client->state(), BayeuxClientState::connected);
}

TEST_F(BayeuxClientTest, TheOuterCharactersGoWhateverTheirLength) {
  auto client = makeClient();
  bringUp(*client);
  // Two-byte and four-byte characters around a reply: cutting bytes instead
  // of characters would leave stray bytes and the reply would not be read.
  sockets.last().sendText(
      "\xc3\xa9{\"channel\":\"/meta/handshake\",\"successful\":true,\"version\":\"1.0\","
      "\"supportedConnectionTypes\":[],\"clientId\":\"c3\"}\xf0\x9f\x98\x80");
  clock.runUntilIdle();
  EXPECT_EQ(client->clientID(), "c3");
}

TEST_F(BayeuxClientTest, ErrorKeepsTheSocketUntilItCloses) {
  auto client = makeClient();
  bringUp(*client);
  sockets.last().sendText(kSubscribeReply);
  sockets.last().send(Kind::error);
  // The poll's deadline has not been reached after fifty seconds, while a back-off started by the
  // error would have opened its first socket after one second. The error alone therefore schedules
  // nothing.
  clock.advance(dispatch::seconds(50));
  EXPECT_EQ(client->state(), BayeuxClientState::error);
  EXPECT_EQ(sockets.sockets.size(), 1u) << "no new socket while the failed one is open";

  // The end of the socket, not the earlier error, starts the back-off, so the replacement comes
  // one second from here.
  sockets.last().send(Kind::cancelled);
  clock.runUntilIdle();
  EXPECT_EQ(client->webSocket(), nullptr);
  clock.advance(dispatch::seconds(1));
  EXPECT_EQ(sockets.sockets.size(), 2u);
}

TEST_F(BayeuxClientTest, ReconnectSuggestionResetsChannelsAndShakesHandsOnTheSameSocket) {
  auto client = makeClient();
  bringUp(*client);
  sockets.last().sendText(kSubscribeReply);
  sockets.last().send(Kind::reconnectSuggested);
  clock.runUntilIdle();
  // The client goes back to the handshake without passing through a new socket, and the confirmed
  // subscription is forgotten because it belonged to the old session.
  EXPECT_EQ(client->state(), BayeuxClientState::handshake);
  EXPECT_EQ(client->channel(BayeuxClientChannel::subscribe())->state(), BayeuxChannel::State::unsubscribed);
  EXPECT_EQ(channelsWritten(sockets.last()).back(), "/meta/handshake");

  sockets.last().sendText(kHandshakeReply);
  clock.runUntilIdle();
  EXPECT_EQ(client->channel(BayeuxClientChannel::subscribe())->state(), BayeuxChannel::State::subscribing)
      << "asked again after the new handshake";
  EXPECT_EQ(sockets.sockets.size(), 1u);
}

// Moves the clock on in half seconds for `span` seconds and sends `answer`
// on each socket the client opens meanwhile; returns when each was opened,
// in seconds after the start.
std::vector<double> socketTimes(dispatch::ManualClockScope& clock, testing::FakeWebSockets& sockets, double span,
                                Kind answer) {
  std::vector<double> times;
  const auto start = clock.clock().now();
  // Sockets that exist already are left out; only those opened from now on are timed and answered.
  std::size_t seen = sockets.sockets.size();
  while (clock.clock().now() - start < dispatch::seconds(span)) {
    // The step is the resolution of the result: times come out as multiples of 0.5, and at most
    // one new socket is recorded and answered in each step. Delays under test must therefore not
    // be shorter than the step.
    clock.advance(dispatch::seconds(0.5));
    if (sockets.sockets.size() > seen) {
      seen = sockets.sockets.size();
      times.push_back(std::chrono::duration<double>(clock.clock().now() - start).count());
      sockets.last().send(answer);
      clock.runUntilIdle();
    }
  }
  return times;
}

// The times at which new sockets were opened, in seconds after the first
// loss, while every attempt fails at once.
std::vector<double> attemptTimes(dispatch::ManualClockScope& clock, testing::FakeWebSockets& sockets, double span) {
  return socketTimes(clock, sockets, span, Kind::closed);
}

TEST_F(BayeuxClientTest, LostSocketIsReplacedAfterADoublingDelayUpToAMinute) {
  auto client = makeClient();
  bringUp(*client);
  sockets.last().send(Kind::closed);
  clock.runUntilIdle();
  EXPECT_EQ(sockets.sockets.size(), 1u) << "no attempt without a delay";

  // The delays are 1, 2, 4, 8, 16 and 32 seconds, which add up to 1, 3, 7, 15, 31 and 63. The next
  // would be 64 but is held at 60, giving 123 and then one attempt a minute. The attempt after 363
  // would come at 423, beyond the span.
  EXPECT_EQ(attemptTimes(clock, sockets, 400),
            (std::vector<double>{1, 3, 7, 15, 31, 63, 123, 183, 243, 303, 363}));
}

TEST_F(BayeuxClientTest, HandshakeStartsTheScheduleOver) {
  auto client = makeClient();
  client->connect();
  // Three losses use up the delays of 1, 2 and 4 seconds; the sixty-second step is longer than
  // each, so a new socket is waiting every time round.
  for (int i = 0; i < 3; ++i) {
    sockets.last().send(Kind::closed);
    clock.runUntilIdle();
    clock.advance(dispatch::seconds(60));
  }
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  sockets.last().sendText(kHandshakeReply);
  clock.runUntilIdle();
  sockets.last().send(Kind::closed);
  clock.runUntilIdle();
  const auto before = sockets.sockets.size();
  // Without the handshake the fourth delay would be 8 seconds, so a socket after one second shows
  // that the schedule went back to its start.
  clock.advance(dispatch::seconds(1));
  EXPECT_EQ(sockets.sockets.size(), before + 1);
}

// Opens every socket the client asks for and never answers anything on it;
// returns when each socket was opened, in seconds after the first one.
std::vector<double> silentServerAttempts(dispatch::ManualClockScope& clock, testing::FakeWebSockets& sockets,
                                         double span) {
  // The first socket was opened by the caller's connect(), before socketTimes starts looking, so
  // its time is put in by hand.
  std::vector<double> times{0};
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  const auto later = socketTimes(clock, sockets, span, Kind::opened);
  times.insert(times.end(), later.begin(), later.end());
  return times;
}

TEST_F(BayeuxClientTest, UnansweredHandshakeDropsTheSocketAtTheDeadline) {
  auto client = makeClient();
  client->connect();
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  ASSERT_EQ(channelsWritten(sockets.last()), std::vector<std::string>{"/meta/handshake"});

  clock.advance(ReconnectBackoff::replyDeadline - dispatch::seconds(0.5));
  EXPECT_TRUE(sockets.last().closes.empty()) << "still within the deadline";
  clock.advance(dispatch::seconds(0.5));
  // The client closes the socket itself and lets go of it at once, without waiting for the closed
  // event.
  EXPECT_EQ(sockets.last().closes, (std::vector<std::optional<std::uint16_t>>{net::WebSocket::normalClosure}));
  EXPECT_EQ(client->webSocket(), nullptr);
  EXPECT_EQ(client->state(), BayeuxClientState::disconnected);
  EXPECT_EQ(sockets.sockets.size(), 1u) << "the next attempt waits for the back-off";

  // The late event comes halfway through the one-second delay. If it were taken for a new loss,
  // the back-off would be set again and the socket expected at one second would not appear then.
  sockets.sockets.front()->send(Kind::closed);
  clock.advance(dispatch::seconds(0.5));
  EXPECT_EQ(sockets.sockets.size(), 1u) << "the detached socket's own close changes nothing";
  clock.advance(dispatch::seconds(0.5));
  EXPECT_EQ(sockets.sockets.size(), 2u);
}

// With a deadline of 10 seconds the attempts fall at 0 + 10 + 1 = 11, 11 + 10 + 2 = 23, 23 + 10 +
// 4 = 37 and 37 + 10 + 8 = 55.
TEST_F(BayeuxClientTest, ServerThatNeverAnswersIsRetriedAtADoublingPace) {
  auto client = makeClient();
  client->connect();
  // Each attempt waits out the deadline, then a delay twice the last.
  EXPECT_EQ(silentServerAttempts(clock, sockets, 60), (std::vector<double>{0, 11, 23, 37, 55}));
  // The last socket is left out: opened at 55 seconds, it reaches its deadline only at 65, after
  // the span of 60 has ended.
  for (std::size_t i = 0; i + 1 < sockets.sockets.size(); ++i) {
    EXPECT_EQ(sockets.sockets[i]->closes.size(), 1u) << "socket " << i;
  }
}

TEST_F(BayeuxClientTest, UnansweredSubscribeDropsTheSocketAndTheScheduleStartsOver) {
  auto client = makeClient();
  bringUp(*client);
  // The subscribe request went out when bringUp delivered the handshake reply, and the clock has
  // not been advanced since, so the full deadline ends exactly here.
  clock.advance(ReconnectBackoff::replyDeadline);
  EXPECT_EQ(sockets.last().closes.size(), 1u);
  EXPECT_EQ(client->state(), BayeuxClientState::disconnected);
  clock.advance(dispatch::seconds(1));
  EXPECT_EQ(sockets.sockets.size(), 2u) << "the handshake had succeeded, so the first delay again";
}

TEST_F(BayeuxClientTest, RepliesInTimeCancelTheDeadline) {
  auto client = makeClient();
  client->connect();
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  clock.advance(ReconnectBackoff::replyDeadline - dispatch::seconds(1));
  sockets.last().sendText(kHandshakeReply);
  clock.runUntilIdle();
  // Together with the first wait this passes the handshake's original deadline, so the socket
  // would be closed by now had the reply not cancelled it.
  clock.advance(ReconnectBackoff::replyDeadline - dispatch::seconds(1));
  sockets.last().sendText(kSubscribeReply);
  // Only the held connect request, sent with the handshake's reply, still
  // has a deadline: a longer one.
  clock.advance(BayeuxClient::unadvisedPollTimeout);

  // The connect request has waited unadvisedPollTimeout plus 9 seconds, one second short of its
  // limit, which is that timeout plus replyDeadline.
  EXPECT_TRUE(sockets.last().closes.empty());
  EXPECT_EQ(sockets.sockets.size(), 1u);
  EXPECT_EQ(client->state(), BayeuxClientState::connected);
}

// The advice must itself be valid JSON text, since json::parse throws otherwise. It goes inside
// the first message of the array, beside the reply's own keys.
std::string handshakeReplyAdvising(const std::string& advice) {
  auto reply = json::parse(kHandshakeReply);
  reply[0]["advice"] = json::parse(advice);
  return reply.dump();
}

TEST_F(BayeuxClientTest, HeldConnectIsDroppedAfterTheAdvisedPollTimeoutAndAMargin) {
  const auto margin = ReconnectBackoff::replyDeadline;
  // The advised timeout is in milliseconds, so 20000 gives a poll of 20 seconds and a drop after
  // 30, with the margin. A missing timeout or one that is not a number falls back to
  // unadvisedPollTimeout, and a huge one is cut to longestPollTimeout.
  struct Case {
    const char* advice;
    dispatch::Duration poll;
  } cases[] = {
      {R"({"reconnect":"retry","interval":0,"timeout":20000})", dispatch::seconds(20)},
      {R"({"reconnect":"retry"})", BayeuxClient::unadvisedPollTimeout},
      {R"({"timeout":"soon"})", BayeuxClient::unadvisedPollTimeout},
      {R"({"timeout":1e12})", BayeuxClient::longestPollTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice);
    auto client = makeClient();
    client->connect();
    sockets.last().send(Kind::opened);
    clock.runUntilIdle();
    sockets.last().sendText(handshakeReplyAdvising(c.advice));
    clock.runUntilIdle();
    // Answered so that the subscribe deadline, shorter than the poll's, does not close the socket
    // first.
    sockets.last().sendText(kSubscribeReply);
    ASSERT_EQ(client->state(), BayeuxClientState::connected);
    EXPECT_EQ(client->pollTimeout(), c.poll);

    clock.advance(c.poll + margin - dispatch::seconds(0.5));
    EXPECT_TRUE(sockets.last().closes.empty()) << "the server may hold the poll that long";
    clock.advance(dispatch::seconds(0.5));
    EXPECT_EQ(sockets.last().closes.size(), 1u) << "a stalled poll gives the socket up";
    EXPECT_EQ(client->state(), BayeuxClientState::disconnected);
    const auto before = sockets.sockets.size();
    clock.advance(ReconnectBackoff::first);
    EXPECT_EQ(sockets.sockets.size(), before + 1) << "and the back-off reconnects";
    // The sockets are shared by all cases, so this client must be gone before the next one starts,
    // or its reconnects would add sockets to the next case's counts.
    client.reset();
    clock.runUntilIdle();
  }
}

TEST_F(BayeuxClientTest, AFailedSocketThatNeverClosesIsGivenUpWhenItsPollIsOverdue) {
  auto client = makeClient();
  bringUp(*client);
  sockets.last().sendText(kSubscribeReply);
  sockets.last().send(Kind::error);
  // No closed event follows the error, so the poll's deadline is what frees the client from a
  // socket that would otherwise hold back reconnecting for good.
  clock.advance(BayeuxClient::unadvisedPollTimeout + ReconnectBackoff::replyDeadline);
  EXPECT_EQ(sockets.last().closes.size(), 1u);
  EXPECT_EQ(client->webSocket(), nullptr);
  clock.advance(ReconnectBackoff::first);
  EXPECT_EQ(sockets.sockets.size(), 2u);
}

TEST_F(BayeuxClientTest, EachConnectReplyArmsTheNextPollsDeadlineWithTheLatestAdvice) {
  auto client = makeClient();
  bringUp(*client);
  sockets.last().sendText(kSubscribeReply);
  clock.advance(dispatch::seconds(40));
  // The advice comes with the connect reply this time. The new poll is due after 5 + 10 = 15
  // seconds, counted from this reply and not from the poll sent 40 seconds earlier.
  sockets.last().sendText(R"([{"channel":"/meta/connect","clientId":"c1","successful":true,"advice":{"timeout":5000}}])");
  EXPECT_EQ(channelsWritten(sockets.last()).back(), "/meta/connect");
  clock.advance(dispatch::seconds(14.5));
  EXPECT_TRUE(sockets.last().closes.empty());
  clock.advance(dispatch::seconds(0.5));
  EXPECT_EQ(sockets.last().closes.size(), 1u);
}

TEST_F(BayeuxClientTest, ReplyDeadlineIsTheCallersToChoose) {
  // The last argument replaces the default reply deadline, so the unanswered handshake is given up
  // after 2 seconds.
  auto client = BayeuxClient::make("wss://push.test/faye", {"jo", "secret-token"}, kChannel, output, true,
                                   sockets.factory(), dispatch::seconds(2));
  client->connect();
  sockets.last().send(Kind::opened);
  clock.runUntilIdle();
  clock.advance(dispatch::seconds(1.5));
  EXPECT_TRUE(sockets.last().closes.empty());
  clock.advance(dispatch::seconds(0.5));
  EXPECT_EQ(sockets.last().closes.size(), 1u);
}

TEST_F(BayeuxClientTest, WithoutReconnectItStaysDisconnected) {
  auto client = makeClient(false);
  bringUp(*client);
  sockets.last().send(Kind::closed);
  // Ten times the longest back-off delay, so a scheduled attempt would have shown itself.
  clock.advance(dispatch::seconds(600));
  EXPECT_EQ(sockets.sockets.size(), 1u);
  EXPECT_EQ(published.back(), BayeuxClientState::disconnected);
}

// The lines go to the console only: the log store (behind the diagnostics
// seam) hears nothing of the push channel.
TEST_F(BayeuxClientTest, SocketEventsArePrintedByKindAndSizeOnlyAndNeverReachTheLog) {
  std::vector<std::string> lines;
  std::vector<std::string> logged;
  // Both hooks write into local vectors by reference, so they must be taken out before the test
  // ends.
  push_console::setPrinter([&](std::string_view line) { lines.emplace_back(line); });
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) { logged.emplace_back(text); });
  auto client = makeClient();
  bringUp(*client);
  sockets.last().sendText(dataFrame("private words"));
  net::WebSocketEvent closed{Kind::closed};
  closed.reason = "going away";
  closed.closeCode = 1001;
  sockets.last().send(closed);
  clock.runUntilIdle();
  // Removed ahead of the checks because a failing ASSERT leaves the test at once and would skip
  // any cleanup placed after it.
  diagnostics::setSink({});
  push_console::setPrinter({});

  EXPECT_TRUE(logged.empty());
  ASSERT_FALSE(lines.empty());
  bool sawSize = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("private words"), std::string::npos) << line;
    EXPECT_EQ(line.find("c1"), std::string::npos) << line;
    // The size counts the whole frame's bytes, not just those of the body.
    if (line.find(std::to_string(dataFrame("private words").size()) + " bytes") != std::string::npos) sawSize = true;
  }
  EXPECT_TRUE(sawSize);
  // The line is compared whole, spelling included, so a change to the printed text has to be made
  // here as well.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "disconnected with mesage: 'going away' and code: 1001"),
            lines.end());
}

}  // namespace
}  // namespace vessora
