#include "platform/dispatch/thread_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "testing/mailbox.h"

namespace vessora::dispatch::detail {
namespace {

using testing::Mailbox;

std::set<pid_t> threadsOfThisProcess() {
  std::set<pid_t> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(static_cast<pid_t>(std::stol(task.path().filename().string())));
  }
  return threads;
}

// The threads a pool made: those alive now that were not there before it.
// Counting every thread of the process would also count workers of the
// process's pool that other tests left to idle out meanwhile, and the
// thread ThreadSanitizer starts for itself on the program's first thread.
// That one is made here, before the pool's first worker would make it.
class PoolThreads {
 public:
  PoolThreads() {
    std::thread([] {}).join();
    before_ = threadsOfThisProcess();
  }

  int count() const {
    const std::set<pid_t> now = threadsOfThisProcess();
    return static_cast<int>(std::count_if(now.begin(), now.end(), [&](pid_t id) { return !before_.contains(id); }));
  }

 private:
  std::set<pid_t> before_;
};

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

// Keeps four workers busy at once, then lets them all finish: the pool
// then holds four idle workers. What the work touched is handed back
// through `done`, its last step, since a retired worker is joined by no one.
void runBurstOfFour(ThreadPool& pool, Mailbox<int>& done, const PoolThreads& threads) {
  Mailbox<bool> go;
  Mailbox<int> started;
  for (int i = 0; i < 4; ++i) {
    pool.submit([&, i] {
      started.put(i);
      go.take(std::chrono::seconds(5));
      done.put(i);
    });
  }
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(started.take(std::chrono::seconds(5)).has_value());
  EXPECT_EQ(threads.count(), 4);
  for (int i = 0; i < 4; ++i) go.put(true);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(done.take(std::chrono::seconds(5)).has_value());
}

// A burst that needed several workers leaves none behind once they idled
// for the limit, and work after that still finds a worker.
TEST(ThreadPoolTest, WorkersIdleForTheLimitEndAndTheNextWorkStartsOneAgain) {
  const PoolThreads threads;
  Mailbox<int> done;
  ThreadPool pool(std::chrono::seconds(1));
  for (int burst = 0; burst < 2; ++burst) {
    ASSERT_NO_FATAL_FAILURE(runBurstOfFour(pool, done, threads));
    // Still there within the limit: a burst right after finds them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(threads.count(), 4);
    for (int waited = 0; waited < 250 && threads.count() > 0; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(threads.count(), 0) << "burst " << burst;
  }
}

// Work that comes now and then, more often than the limit, is taken by the
// worker that parked last: the rest of a burst's workers idle out under it.
TEST(ThreadPoolTest, ATrickleOfWorkKeepsOneWorkerAndLetsTheRestOfABurstEnd) {
  const PoolThreads threads;
  Mailbox<int> done;
  ThreadPool pool(std::chrono::milliseconds(600));
  ASSERT_NO_FATAL_FAILURE(runBurstOfFour(pool, done, threads));
  // Each of the four would be woken every 200 ms, were they woken in turn.
  for (int tick = 0; tick < 40; ++tick) {
    pool.submit([&, tick] { done.put(tick); });
    ASSERT_TRUE(done.take(std::chrono::seconds(5)).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One for the trickle; a second, woken when the trickle outran the first
  // on a busy machine, at most.
  EXPECT_LE(threads.count(), 2);
}

// A child forked without an exec (as a test does to move into a namespace
// of its own) has none of the parent's workers: work it hands the process's
// pool must still run, not go to a parent's worker parked on the pool.
TEST(ThreadPoolTest, AChildForkedWithoutAnExecRunsItsWorkOnWorkersOfItsOwn) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from a process with threads";
#endif
#endif
  Mailbox<int> parentRan;
  submitToPool([&] { parentRan.put(1); });
  ASSERT_TRUE(parentRan.take(std::chrono::seconds(5)).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its worker parks

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Mailbox<int> childRan;
    submitToPool([&] { childRan.put(1); });
    ::_exit(childRan.take(std::chrono::seconds(5)).has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace vessora::dispatch::detail
