// The push channel against a server that misbehaves on purpose: what it
// sends must cost bounded memory, and the client must come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "messaging/push/test/hostile_push_peer.h"
#include "messaging/push/palinor_service.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/net/web_socket.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using dispatch::MainRunLoop;
using Kind = net::WebSocketEvent::Kind;

const std::string kHandshake = R"({"channel":"/meta/handshake","version":"1.0"})";

class RecordingReceiver final : public net::WebSocketReceiver {
 public:
  void didReceive(const net::WebSocketEvent& event) override { kinds.push_back(event.kind); }
  int count(Kind kind) const { return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)); }

  std::vector<Kind> kinds;
};

class PushHostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = testing::FayePeer::unavailable()) GTEST_SKIP() << *reason;
  }
  void TearDown() override { MainRunLoop::runUntilIdle(); }

  std::shared_ptr<net::WebSocket> open(const testing::HostilePushPeer& peer, std::size_t maximumMessageSize) {
    auto socket = net::makeWebSocket({peer.endpoint(), {}, 10.0},
                                     {testing::FayePeer::caFile(), maximumMessageSize});
    socket->setReceiver(receiver);
    socket->open();
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return receiver->count(Kind::opened) == 1; }, 10s));
    return socket;
  }

  std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
};

// Forty frames of a megabyte are more than the kernel's buffers hold: while
// the main queue is busy elsewhere, the client reads a little ahead and the
// peer must be left holding the rest.
TEST_F(PushHostilePeerTest, ReadingAheadOfTheMainQueueIsBounded) {
  testing::HostilePushPeer peer("flood", 40, 1 << 20, true);
  ASSERT_NE(peer.port(), 0);
  auto socket = open(peer, 2 << 20);
  EXPECT_FALSE(peer.program().awaitLine("flushed", 3s)) << "the client took every frame without handling any";

  ASSERT_TRUE(MainRunLoop::runUntil([&] { return receiver->count(Kind::binary) == 40; }, 60s));
  EXPECT_TRUE(peer.program().awaitLine("flushed", 10s));
  EXPECT_EQ(receiver->count(Kind::error), 0);
}

// Small frames that gather while the main queue is busy reach it together,
// not a hop between the threads each.
TEST_F(PushHostilePeerTest, FramesThatGatherReachTheMainQueueTogether) {
  constexpr int kFrames = 2000;
  testing::HostilePushPeer peer("flood", kFrames, 100, true);
  ASSERT_NE(peer.port(), 0);
  auto socket = open(peer, 256 * 1024);
  int items = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (receiver->count(Kind::binary) < kFrames && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    items += MainRunLoop::runUntilIdle();
  }
  ASSERT_EQ(receiver->count(Kind::binary), kFrames);
  EXPECT_LT(items, kFrames / 10) << "the frames came one main-queue task each";
  EXPECT_EQ(receiver->count(Kind::error), 0);
}

TEST_F(PushHostilePeerTest, AFrameOverTheLimitEndsTheConnectionUnread) {
  testing::HostilePushPeer peer("flood", 1, 2 << 20, true);
  ASSERT_NE(peer.port(), 0);
  auto socket = open(peer, 256 * 1024);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return receiver->count(Kind::cancelled) == 1; }, 20s));
  EXPECT_EQ(receiver->count(Kind::binary), 0);
  EXPECT_EQ(receiver->count(Kind::error), 1);
}

// A socket thread that is busy (here in a write's completion) must not hold
// whoever lets go of the socket; the main thread above all.
TEST_F(PushHostilePeerTest, LettingGoOfASocketDoesNotWaitForItsThread) {
  testing::HostilePushPeer peer("none", 0, 0);
  ASSERT_NE(peer.port(), 0);
  auto socket = open(peer, 256 * 1024);
  std::atomic<bool> writing = false;
  socket->write(Data(kHandshake.begin(), kHandshake.end()), [&writing] {
    writing = true;
    std::this_thread::sleep_for(2s);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!writing && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(writing);

  const auto before = std::chrono::steady_clock::now();
  socket.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
}

// Forty frames of 8 MiB after the handshake: the client gives the socket
// up at the first, opens a new one and is receiving again.
TEST_F(PushHostilePeerTest, TheServiceComesBackAfterAFloodOfHugeFrames) {
  testing::HostilePushPeer peer("flood", 40, 8 << 20);
  ASSERT_NE(peer.port(), 0);
  PushSettings settings;
  settings.endpoint = peer.endpoint();
  settings.caFile = testing::FayePeer::caFile();
  auto service = PalinorService::make(settings);
  std::vector<PalinorService::State> states;
  service->stateEmitter().subscribe([&](PalinorService::State state) {
    states.push_back(state);
    return true;
  });
  service->start("token-1", "jo");

  // Each wait ends when its condition holds; the limits are for a loaded
  // machine, where the peer's 320 MB of frames take it many seconds.
  EXPECT_TRUE(peer.program().awaitLine("open 1", 60s));
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] { return std::ranges::count(peer.program().allLines(), std::string("open 2")) == 1; }, 120s));
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] { return !states.empty() && states.back() == PalinorService::State::receving; }, 60s));
  EXPECT_NE(std::find(states.begin(), states.end(), PalinorService::State::notReceiving), states.end());
  service->stop();
}

}  // namespace
}  // namespace vessora
