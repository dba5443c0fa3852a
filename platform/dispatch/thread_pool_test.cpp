#include "platform/dispatch/thread_pool.h"

#include <gtest/gtest.h>

#include "testing/mailbox.h"

namespace vessora::dispatch::detail {
namespace {

using testing::Mailbox;

// Two queues where work on the first waits for work on the second, both
// submitted back to back while the pool has one idle worker: that worker
// still counts as idle while it wakes for the first, so only a pool that
// compares pending work with idle workers gives the second a thread. Each
// round starts a pool of its own with exactly one worker.
TEST(ThreadPoolTest, WorkWaitingOnLaterWorkFinishesAtOnce) {
  for (int round = 0; round < 100; ++round) {
    Mailbox<bool> secondRan;
    Mailbox<bool> firstSawSecond;
    {
      ThreadPool pool;
      Mailbox<bool> warmedUp;
      pool.submit([&] { warmedUp.put(true); });
      ASSERT_TRUE(warmedUp.take());

      pool.submit([&] { firstSawSecond.put(secondRan.take(std::chrono::seconds(5)).has_value()); });
      pool.submit([&] { secondRan.put(true); });
      auto outcome = firstSawSecond.take();
      ASSERT_TRUE(outcome.has_value()) << "round " << round;
      ASSERT_TRUE(*outcome) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace vessora::dispatch::detail
