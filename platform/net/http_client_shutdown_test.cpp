#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/net/http_client.h"

namespace vessora::net {
namespace {

// A transfer may be cancelled from any thread, also while its client goes
// away: the cancel must never reach the client's transport after it was
// torn down. Each round cancels without pause from a second thread while the
// client is destroyed, so the two overlap in most rounds.
TEST(HttpClientShutdownTest, CancellingWhileTheClientIsDestroyedIsSafe) {
  // What the transfer asks for does not matter: its cancel wakes the worker
  // whether or not it has finished.
  const auto url = URL::parse("file:///dev/null");
  ASSERT_TRUE(url);
  for (int round = 0; round < 200; ++round) {
    auto client = std::make_unique<HttpClient>();
    auto transfer = client->start(Request(*url, 10.0), {}, [](TransferOutcome) {});
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    std::thread canceller([&] {
      started = true;
      while (!done) transfer->cancel();
    });
    while (!started) std::this_thread::yield();
    client.reset();
    done = true;
    canceller.join();
  }
}

}  // namespace
}  // namespace vessora::net
