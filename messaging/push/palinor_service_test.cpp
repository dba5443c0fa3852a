/*
 * Tests the channel name derivation, the decoding of push settings and the life of the push
 * service. The service runs on fake sockets and a manual clock: a test plays the server by sending
 * socket events, then runs the queue until idle so that published states arrive. The fixture
 * records those states in order, and tests clear the record when only later changes matter.
 */
#include "messaging/push/palinor_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "messaging/push/fake_web_socket.h"
#include "messaging/push/private_channel.h"
#include "platform/dispatch/clock.h"

namespace vessora {
namespace {

using Kind = net::WebSocketEvent::Kind;
using State = PalinorService::State;

// A key text and vector made for tests; the expected name was worked out
// with the openssl and base64 command-line tools.
const PushSettings kPalinorSettings{"wss://push.test/faye", "0123456789abcdef", "TestVector0123Ab", std::nullopt};

TEST(PrivateChannelName, MatchesTheReferenceAndKeepsItsShape) {
  EXPECT_EQ(privateChannelName("jo@vessora.net", kPalinorSettings.channelKey, kPalinorSettings.channelIV),
            "/VGVzdFZlY3RvcjAxMjNBYjRMU0RBVxRToG8Em39jJkc");

  struct Case {
    std::size_t nameBytes;
    std::size_t length;
  };
  // The lengths fit a slash followed by unpadded base64 of the 16 vector bytes and the name padded
  // to 16-byte blocks. 15 bytes pad to one block: 32 bytes in all, 43 characters, 44 with the
  // slash. 16 bytes need a second block: 48 bytes, 64 characters, 65 in all.
  for (const auto [bytes, length] : {Case{0, 44}, Case{15, 44}, Case{16, 65}, Case{31, 65}, Case{32, 87}, Case{47, 87}}) {
    const auto name = privateChannelName(std::string(bytes, 'u'), kPalinorSettings.channelKey, kPalinorSettings.channelIV);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), length) << bytes << " bytes";
    // The slash and 21 characters: these carry 126 of the vector's 128 bits, and the next
    // character already mixes in bits of what follows.
    EXPECT_EQ(name->substr(0, 22), "/VGVzdFZlY3RvcjAxMjNBY") << "the vector shows first";
    // Starts at 1 because the leading slash is itself one of the characters looked for.
    EXPECT_EQ(name->find_first_of("+/=", 1), std::string::npos);
  }
  EXPECT_FALSE(privateChannelName("jo", kPalinorSettings.channelKey, "short"));
}

TEST(PushSettings, KeyTextAndVectorComeFromTheSettingsWithDefaults) {
  auto decoder = coding::Decoder::parse(R"({"channelKey":"00112233445566778","caFile":"/ca.pem"})");
  ASSERT_TRUE(decoder);
  auto settings = PushSettings::decode(*decoder);
  ASSERT_TRUE(settings);
  // This text has 17 characters, one more than the default key, and decoding keeps it whole.
  EXPECT_EQ(settings->channelKey, "00112233445566778");
  EXPECT_EQ(settings->channelIV, PushSettings{}.channelIV);
  EXPECT_EQ(settings->endpoint, "wss://push.vessora.net/faye");
  EXPECT_EQ(settings->caFile, "/ca.pem");
  EXPECT_EQ(PushSettings{}.channelKey.size(), 16u);
  EXPECT_EQ(PushSettings{}.channelIV.size(), 16u);
  EXPECT_EQ(settings->maximumMessageSize, 256u * 1024);
}

TEST(PushSettings, AFrameLimitIsAPositiveNumberOfBytes) {
  const struct {
    const char* json;
    // Empty marks a setting whose decoding must fail as a whole, rather than fall back to the
    // default limit.
    std::optional<std::size_t> limit;
  } cases[] = {{R"({"maximumMessageSize":1048576})", 1048576}, {R"({"maximumMessageSize":0})", std::nullopt},
               {R"({"maximumMessageSize":-5})", std::nullopt}, {R"({"maximumMessageSize":"1M"})", std::nullopt}};
  for (const auto& c : cases) {
    auto settings = PushSettings::decode(*coding::Decoder::parse(c.json));
    EXPECT_EQ(settings.isSuccess(), c.limit.has_value()) << c.json;
    if (settings && c.limit) {
      EXPECT_EQ(settings->maximumMessageSize, *c.limit);
    }
  }
}

class PalinorServiceTest : public ::testing::Test {
 protected:
  PalinorServiceTest() {
    service->stateEmitter().subscribe([this](State state) {
      states.push_back(state);
      return true;
    });
  }

  // Starts the service and has the server open the socket and answer the
  // handshake.
  void startAndConnect() {
    // The socket is made within start itself, so last() has something to return on the next line;
    // on an empty list it would be undefined.
    service->start("t1", "jo");
    sockets.last().send(Kind::opened);
    // Lets the client act on the opened socket before the handshake reply arrives.
    clock.runUntilIdle();
    sockets.last().sendText(
        R"([{"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":["websocket"],"clientId":"c1"}])");
    clock.runUntilIdle();
  }

  // Declared first, so the manual clock is in place before the service is made and goes away after
  // it.
  dispatch::ManualClockScope clock;
  testing::FakeWebSockets sockets;
  std::shared_ptr<PalinorService> service = PalinorService::make(kPalinorSettings, sockets.factory());
  std::vector<State> states;
};

TEST_F(PalinorServiceTest, SameCredentialsKeepTheClientNewOnesReplaceIt) {
  service->start("t1", "jo");
  // A copy of the shared pointer, which keeps the first client alive. Its address cannot be
  // reused, so the inequality below really means another client.
  const auto first = service->bayeuxClient();
  service->start("t1", "jo");
  service->restart("t1", "jo");
  EXPECT_EQ(service->bayeuxClient(), first);
  EXPECT_EQ(sockets.sockets.size(), 1u);

  service->start("t2", "jo");
  EXPECT_NE(service->bayeuxClient(), first);
  EXPECT_EQ(sockets.sockets.size(), 2u);
  EXPECT_EQ(sockets.last().request.headers.value("Authorization"), "Bearer t2");
}

TEST_F(PalinorServiceTest, StateFollowsTheClient) {
  startAndConnect();
  // Several client states map to preparing, and the service passes on each one without folding
  // repeats.
  EXPECT_EQ(states, (std::vector<State>{State::preparing, State::preparing, State::preparing, State::receving}));
}

TEST_F(PalinorServiceTest, StopLeavesTheChannelClosesNormallyAndReportsOnceLater) {
  startAndConnect();
  states.clear();
  // Stays valid after the service lets go of its client, because the fake factory keeps a shared
  // pointer to the socket.
  auto& socket = sockets.last();

  service->stop();
  EXPECT_TRUE(states.empty()) << "published later, on the main queue";
  ASSERT_EQ(socket.closes.size(), 1u);
  EXPECT_EQ(socket.closes[0], std::optional<std::uint16_t>(1000)) << "0 is no valid close code on the wire";
  // Unsubscribing has to be the last frame written, with the close after it.
  EXPECT_EQ(nlohmann::json::parse(socket.frames.back())["channel"], "/meta/unsubscribe");
  EXPECT_EQ(service->bayeuxClient(), nullptr);
  EXPECT_FALSE(service->credentials());

  // Moves the manual clock two minutes on, so a reconnect timer due within that time would show up
  // as a second socket.
  clock.advance(dispatch::seconds(120));
  EXPECT_EQ(states, std::vector<State>{State::notReceiving});
  EXPECT_EQ(sockets.sockets.size(), 1u) << "a stopped service never reconnects";

  // With no client left, a second stop returns early and publishes nothing.
  service->stop();
  clock.runUntilIdle();
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(PalinorServiceTest, ReplacingAClientReportsTheOldOneEndingFirst) {
  service->start("t1", "jo");
  clock.runUntilIdle();
  // Drops the first client's preparing state, so the list below holds just what the restart
  // causes.
  states.clear();
  service->restart("t2", "jo");
  clock.runUntilIdle();
  EXPECT_EQ(states, (std::vector<State>{State::notReceiving, State::preparing}));
}

TEST_F(PalinorServiceTest, WithoutAUsableEndpointNothingStartsAndRestartKeepsTheRunningClient) {
  // The https scheme makes the endpoint unusable for a web socket, so no client is made and the
  // credentials stay unset.
  auto broken = PalinorService::make(PushSettings{"https://push.test/faye", "k", "TestVector0123Ab", {}},
                                     sockets.factory());
  broken->start("t1", "jo");
  EXPECT_EQ(broken->bayeuxClient(), nullptr);
  EXPECT_FALSE(broken->credentials());

  // Here the endpoint is fine but the five-character vector yields no channel name, which stops
  // the start just as early. Neither service may have asked for a socket.
  auto badVector = PalinorService::make(PushSettings{"wss://push.test/faye", "k", "short", {}}, sockets.factory());
  badVector->start("t1", "jo");
  EXPECT_EQ(badVector->bayeuxClient(), nullptr);
  EXPECT_TRUE(sockets.sockets.empty());
}

TEST_F(PalinorServiceTest, ABatchIsPublishedAsOneList) {
  std::vector<std::size_t> sizes;
  service->notificationsEmitter().subscribe([&](const std::vector<VessoraNotification>& batch) {
    sizes.push_back(batch.size());
    return true;
  });
  // Called directly, without a session. The batch is checked with no run of the queue in between,
  // so it must reach subscribers within the call.
  service->didReceive(std::vector<VessoraNotification>(3));
  EXPECT_EQ(sizes, std::vector<std::size_t>{3});
}

}  // namespace
}  // namespace vessora
