#include "servers/icmp/icmp_pinger.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "servers/icmp/fake_echo_socket.h"

namespace vessora {
namespace {

using dispatch::seconds;
using Behaviour = test::FakeEchoNetwork::Behaviour;

class IcmpPingerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ICMPPinger> makePinger(std::optional<std::int64_t> targetCount = 1) {
    ICMPPinger::Destination destination{"192.0.2.7", {}};
    destination.ipv4Address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "192.0.2.7", &destination.ipv4Address.sin_addr);
    auto pinger = ICMPPinger::make(destination, PingConfiguration{0.5, 5.0, std::nullopt, 16},
                                   dispatch::Queue::main(), network->opener());
    EXPECT_TRUE(pinger);
    (*pinger)->setTargetCount(targetCount);
    (*pinger)->setObserver([this](const PingResponse& response) { responses.push_back(response); });
    return *pinger;
  }

  void deliver(const std::vector<std::uint8_t>& datagram) {
    network->receiver(datagram);
    clock.runUntilIdle();
  }

  std::vector<std::uint8_t> replyToLast() { return test::FakeEchoNetwork::replyTo(network->sent.back()); }

  dispatch::ManualClockScope clock;
  std::shared_ptr<test::FakeEchoNetwork> network = std::make_shared<test::FakeEchoNetwork>();
  std::vector<PingResponse> responses;
};

TEST_F(IcmpPingerTest, AReplyEndsTheOnlyRequest) {
  auto pinger = makePinger();
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(network->sentCount(), 1u);
  pinger->beginRequest();  // in flight: nothing new
  clock.runUntilIdle();
  EXPECT_EQ(network->sentCount(), 1u);

  clock.advance(seconds(0.03));
  deliver(replyToLast());
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].sequenceNumber, 0);
  EXPECT_FALSE(responses[0].error);
  EXPECT_DOUBLE_EQ(*responses[0].duration, 0.03);
  EXPECT_EQ(responses[0].byteCount, 44);
  EXPECT_EQ(responses[0].ipAddress, "192.0.2.7");
  ASSERT_TRUE(responses[0].ipHeader);
  EXPECT_EQ(responses[0].ipHeader->protocol, 1);

  clock.advance(seconds(10));
  EXPECT_EQ(network->sentCount(), 1u) << "target reached";
  EXPECT_EQ(responses.size(), 1u) << "the reply's timer was invalidated";
}

TEST_F(IcmpPingerTest, ForeignDatagramsLeaveTheRequestWaitingUntilItsTimeout) {
  auto pinger = makePinger();
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  auto foreign = replyToLast();
  foreign[20 + 8] ^= 0xFF;  // another pinger's fingerprint
  deliver(foreign);
  EXPECT_TRUE(responses.empty());

  clock.advance(seconds(5));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].error, PingError::of(PingError::Kind::responseTimeout));
  EXPECT_DOUBLE_EQ(*responses[0].duration, 5.0);
  EXPECT_EQ(pinger->erroredIndices(), std::vector<std::int64_t>{0});
  EXPECT_EQ(pinger->currentIndex(), 1);
}

TEST_F(IcmpPingerTest, AHaltedPingerDeliversNothingButItsTimerStillCounts) {
  auto pinger = makePinger();
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  pinger->halt(true);
  deliver(replyToLast());
  pinger->beginRequest();
  clock.advance(seconds(5));
  EXPECT_TRUE(responses.empty());
  EXPECT_EQ(network->sentCount(), 1u);
  EXPECT_EQ(pinger->currentIndex(), 1);
  EXPECT_EQ(pinger->erroredIndices(), std::vector<std::int64_t>{0});
}

TEST_F(IcmpPingerTest, AFailedSendEndsItsRequestAndItsTimer) {
  network->behaviour = Behaviour::failSend;
  auto pinger = makePinger();
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].error, PingError::of(PingError::Kind::requestError));
  EXPECT_EQ(pinger->currentIndex(), 0) << "the retry reuses the index";

  network->behaviour = Behaviour::silent;
  clock.advance(seconds(0.5));
  EXPECT_EQ(network->sentCount(), 2u);
  clock.advance(seconds(4.5));
  EXPECT_EQ(responses.size(), 1u) << "the failed request's timer must not end the retry early";
  clock.advance(seconds(0.5));
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[1].error, PingError::of(PingError::Kind::responseTimeout));
  EXPECT_DOUBLE_EQ(*responses[1].duration, 5.0);
}

// On loopback the reply is read while its send is still returning: the
// send's late success must neither end the request again nor leave its
// timer to end it later.
TEST_F(IcmpPingerTest, AReplyReadBeforeItsSendReturnsEndsTheRequestOnce) {
  auto pinger = makePinger();
  network->duringSend = [this] { network->receiver(replyToLast()); };
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_FALSE(responses[0].error);
  EXPECT_TRUE(responses[0].byteCount);
  clock.advance(seconds(6));
  EXPECT_EQ(responses.size(), 1u);
  EXPECT_EQ(network->sentCount(), 1u);
  EXPECT_TRUE(pinger->erroredIndices().empty());
}

// A network may repeat a datagram; the copy finds no request to end.
TEST_F(IcmpPingerTest, ARepeatedReplyEndsItsRequestOnce) {
  auto pinger = makePinger(std::nullopt);
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  const auto reply = replyToLast();
  deliver(reply);
  deliver(reply);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_FALSE(responses[0].error);
  clock.advance(seconds(0.5));
  EXPECT_EQ(network->sentCount(), 2u) << "one next request, not one per copy";
  pinger->stop(true);
  clock.advance(seconds(5));  // the last request's timer lets go of the pinger
}

// The send time-out equals the reply time-out: a send that blocks all that
// time returns when the request's timer has already ended it.
TEST_F(IcmpPingerTest, ASendThatTimesOutWithTheRequestEndsItOnce) {
  network->behaviour = Behaviour::timeOutSend;
  network->duringSend = [this] { clock.advance(seconds(5)); };
  auto pinger = makePinger();
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].error, PingError::of(PingError::Kind::responseTimeout));
  EXPECT_EQ(pinger->erroredIndices(), std::vector<std::int64_t>{0});
}

// A datagram socket echoes with the identifier the kernel gave it; the
// requests must carry that one, or every reply looks like someone else's.
TEST_F(IcmpPingerTest, RequestsCarryTheSocketsIdentifier) {
  network->kernelIdentifier = 0x5151;
  network->behaviour = Behaviour::echo;
  auto pinger = makePinger();
  EXPECT_EQ(pinger->identifier(), 0x5151);
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(network->sentCount(), 1u);
  EXPECT_EQ(network->sent[0][4], 0x51);
  EXPECT_EQ(network->sent[0][5], 0x51);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_FALSE(responses[0].error);
}

// One request in 65,535 sums to the checksum the builder refuses; sent
// again with the same bytes it would be refused for ever, and a live host
// would end with a failure instead of its round trip.
TEST_F(IcmpPingerTest, ARequestWhoseChecksumIsRefusedGoesOutWithAnotherFingerprint) {
  network->behaviour = Behaviour::echo;
  auto pinger = makePinger();
  const UUID refused = pinger->fingerprint();
  // Built with identifier 0, the request's checksum is the identifier word
  // that brings its sum to all ones; the socket hands that one out.
  auto withoutIdentifier = makeEchoRequest(0, 0, refused, 16);
  ASSERT_TRUE(withoutIdentifier);
  std::uint16_t word;
  std::memcpy(&word, &(*withoutIdentifier)[2], 2);
  network->kernelIdentifier = ntohs(word);
  ASSERT_TRUE(pinger->openSocket());
  ASSERT_TRUE(makeEchoRequest(pinger->identifier(), 0, refused, 16).isFailure());

  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(network->sentCount(), 1u);
  EXPECT_NE(pinger->fingerprint(), refused);
  // Ended by its reply, which only the new fingerprint lets through.
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].byteCount);
}

TEST_F(IcmpPingerTest, StartAfterStopOpensANewSocketAndGoesOn) {
  network->behaviour = Behaviour::echo;
  auto pinger = makePinger(std::nullopt);
  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  ASSERT_EQ(responses.size(), 1u);
  pinger->stop(false);
  EXPECT_FALSE(pinger->hasSocket());
  clock.advance(seconds(1));
  EXPECT_EQ(network->sentCount(), 1u);

  ASSERT_TRUE(pinger->start());
  clock.runUntilIdle();
  EXPECT_EQ(network->opened, 2);
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[1].sequenceNumber, 1) << "a halt without reset keeps the index";
}

// Identifiers tell apart the pingers that share a raw socket: a sweep's
// pingers, drawn on several threads, must rarely share one.
TEST(EchoIdentifierTest, DrawsSpreadOverTheRangeOnEveryThread) {
  auto draw = [] {
    std::vector<std::uint16_t> drawn(1000);
    for (auto& identifier : drawn) identifier = drawEchoIdentifier();
    return drawn;
  };
  std::vector<std::uint16_t> here = draw(), there;
  std::thread([&] { there = draw(); }).join();
  std::set<std::uint16_t> seen(here.begin(), here.end());
  seen.insert(there.begin(), there.end());
  EXPECT_FALSE(seen.contains(65535));
  // 2,000 uniform draws from 65,535 values repeat about 30 of them.
  EXPECT_GT(seen.size(), 1900u);
}

}  // namespace
}  // namespace vessora
