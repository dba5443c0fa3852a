// The push channel against a server that misbehaves on purpose: what it
// sends must cost bounded memory, and the client must come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "messaging/hostile_push_peer.h"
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
  void didReceive(const net::WebSocketEvent& event) override {
    kinds.push_back(event.kind);
    if (event.kind == Kind::binary || event.kind == Kind::text) largest = std::max(largest, event.payload.size());
  }
  int count(Kind kind) const { return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)); }

  std::vector<Kind> kinds;
  std::size_t largest = 0;
};

class PushHostilePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = testing::FayePeer::unavailable()) GTEST_SKIP() << *reason;
  }
  void TearDown() override { MainRunLoop::runUntilIdle(); }

  std::shared_ptr<net::WebSocket> open(const testing::HostilePushPeer& peer) {
    auto socket = net::makeWebSocket({peer.endpoint(), {}, 10.0}, {testing::FayePeer::caFile()});
    socket->setReceiver(receiver);
    socket->open();
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return receiver->count(Kind::opened) == 1; }, 10s));
    return socket;
  }

  std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
};

// A socket thread that is busy (here in a write's completion) must not hold
// whoever lets go of the socket; the main thread above all.
TEST_F(PushHostilePeerTest, LettingGoOfASocketDoesNotWaitForItsThread) {
  testing::HostilePushPeer peer("none", 0, 0);
  ASSERT_NE(peer.port(), 0);
  auto socket = open(peer);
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

}  // namespace
}  // namespace vessora
