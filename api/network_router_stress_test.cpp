#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "api/network_router.h"
#include "api/test_endpoint.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

// Counts the requests whose task is gone: once every one is, nothing more
// can be delivered.
class Released {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Lives in a request's completion, which its task holds until it goes.
struct ReleaseProbe {
  explicit ReleaseProbe(std::shared_ptr<Released> released) : released(std::move(released)) {}
  ~ReleaseProbe() { released->add(); }
  std::shared_ptr<Released> released;
};

// Cancelling everything just as the first answer is delivered lands while
// the other answers are being reported by the transfer layer. A request the
// router cancelled may lose the race to an answer already being delivered,
// but it is never delivered as cancelled: the caller asked for silence.
TEST(NetworkRouterStressTest, RequestsCancelledWhileTheirAnswersArriveAreNotDeliveredAsCancelled) {
  testing::TempFolder folder;
  const auto file = folder / "answer";
  std::ofstream(file) << "{}";
  auto target = test::endpoint();
  target->base = BaseURLOptions::custom(*net::URL::parse("file://" + file.string()));
  target->endpointPath = "";
  net::HttpClient client;
  auto router = NetworkRouter::make(nullptr, {}, client);

  constexpr int kRounds = 50;
  constexpr int kRequests = 20;
  std::atomic<int> deliveredAsCancelled = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto released = std::make_shared<Released>();
    testing::Mailbox<bool> delivered;
    for (int i = 0; i < kRequests; ++i) {
      auto probe = std::make_shared<ReleaseProbe>(released);
      router->send(target, StubBehavior::never(), [&, probe](Result<Response> result) {
        if (result.isFailure() && result.error().is(NetworkRouterError::cancelled())) ++deliveredAsCancelled;
        delivered.put(true);
      });
    }
    ASSERT_TRUE(delivered.take(20s)) << "round " << round;
    router->cancelAll();
    ASSERT_TRUE(released->waitFor(kRequests)) << "round " << round;
  }
  EXPECT_EQ(deliveredAsCancelled, 0);
}

}  // namespace
}  // namespace vessora
