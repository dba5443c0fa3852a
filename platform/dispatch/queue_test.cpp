#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::dispatch {
namespace {

TEST(MainQueueTest, SyncFromAWorkerRunsOnTheMainThread) {
  std::atomic<bool> ranOnMain = false;
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    Queue::main().sync([&] { ranOnMain = isMainThread(); });
    returned = true;
  });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueueTest, SyncOnTheMainThreadRunsInline) {
  ASSERT_TRUE(isMainThread());
  int value = Queue::main().sync([] { return 42; });
  EXPECT_EQ(value, 42);
}

TEST(MainQueueTest, AsyncWorkWaitsForTheRunLoop) {
  int ran = 0;
  Queue::main().async([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(MainRunLoop::runUntilIdle(), 1);
  EXPECT_EQ(ran, 1);
}

TEST(MainQueueTest, OnMainQueueRunsAtOnceThereAndHopsFromAnywhereElse) {
  int ran = 0;
  onMainQueue([&] { ++ran; });
  EXPECT_EQ(ran, 1) << "on the main queue it waits for nothing";

  std::atomic<bool> ranOnMain = false;
  std::thread worker([&] { onMainQueue([&] { ranOnMain = Queue::main().isCurrent(); }); });
  worker.join();
  EXPECT_FALSE(ranOnMain) << "nothing runs before the main queue does";
  EXPECT_EQ(MainRunLoop::runUntilIdle(), 1);
  EXPECT_TRUE(ranOnMain);

  // The main thread standing in for a serial queue is not on the main queue.
  const auto serial = Queue::serial("test.onMain");
  bool ranInline = false;
  serial->sync([&] { onMainQueue([&] { ranInline = true; }); });
  EXPECT_FALSE(ranInline);
  EXPECT_EQ(MainRunLoop::runUntilIdle(), 1);
  EXPECT_TRUE(ranInline);
}

TEST(MainQueueTest, TheIdleHandlerRunsOnceABatchOfWorkIsDoneAndNotWithoutWork) {
  auto& main = MainQueue::shared();
  std::vector<int> seen;
  int ran = 0;
  main.setIdleHandler([&] { seen.push_back(ran); });
  for (int i = 0; i < 3; ++i) Queue::main().async([&] { ++ran; });
  MainRunLoop::runUntilIdle();
  MainRunLoop::runUntilIdle();
  // Work posted by work belongs to the same batch.
  Queue::main().async([&] { Queue::main().async([&] { ++ran; }); });
  MainRunLoop::runUntilIdle();
  main.setIdleHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

// The run loop sleeps until its wake, and no longer than it takes another
// thread's work or stop request to reach it: one missed would leave it
// asleep until the far-off wake.
TEST(MainQueueTest, TheRunLoopSleepsUntilItsWakeOrUntilAnotherThreadPostsOrStops) {
  using std::chrono::steady_clock;
  auto& main = MainQueue::shared();
  const auto start = steady_clock::now();
  std::vector<steady_clock::time_point> woke;
  main.setIdleHandler([&] {
    woke.push_back(steady_clock::now());
    main.requestStop();
  });
  main.wakeAt(start + std::chrono::milliseconds(40));
  MainRunLoop::run();
  main.setIdleHandler(nullptr);
  ASSERT_EQ(woke.size(), 1u);
  EXPECT_GE(woke[0], start + std::chrono::milliseconds(40));

  const std::function<void()> fromAnotherThread[] = {[] { Queue::main().async([] { MainRunLoop::stop(); }); },
                                                     [] { MainRunLoop::stop(); }};
  for (const auto& reach : fromAnotherThread) {
    const auto asleep = steady_clock::now();
    main.wakeAt(asleep + std::chrono::seconds(20));
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      reach();
    });
    MainRunLoop::run();
    other.join();
    main.wakeAt(std::nullopt);
    EXPECT_LT(steady_clock::now() - asleep, std::chrono::seconds(10));
  }
}

TEST(SerialQueueTest, RunsWorkOneAtATimeInOrderOffTheMainThread) {
  auto queue = Queue::serial("test.serial");
  EXPECT_EQ(queue->label(), "test.serial");
  std::vector<int> order;
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  std::atomic<bool> anyOnMain = false;
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      if (++inside > 1) overlapped = true;
      if (isMainThread()) anyOnMain = true;
      order.push_back(i);
      --inside;
    });
  }
  queue->sync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(anyOnMain);
}

TEST(SerialQueueTest, SyncFromItsOwnWorkRunsInlineAndIsCurrent) {
  auto queue = Queue::serial("test.reentrant");
  bool nestedRan = false;
  bool wasCurrent = false;
  queue->sync([&] {
    wasCurrent = queue->isCurrent();
    queue->sync([&] { nestedRan = true; });
  });
  EXPECT_TRUE(wasCurrent);
  EXPECT_TRUE(nestedRan);
  EXPECT_FALSE(queue->isCurrent());
}

// A waiting caller runs an idle queue's work itself; the queue's order holds
// both for work posted while it runs and for work posted before the call.
TEST(SerialQueueTest, SyncOnAnIdleQueueRunsOnTheCallerInTheQueuesOrder) {
  auto queue = Queue::serial("test.standin");
  std::vector<int> order;
  bool onCaller = false, queueCurrent = true, mainCurrent = true;
  std::atomic<bool> postedRanOnMain = true;
  queue->sync([&] {
    onCaller = isMainThread();
    queueCurrent = queue->isCurrent();
    mainCurrent = Queue::main().isCurrent();
    queue->async([&] {
      postedRanOnMain = isMainThread();
      order.push_back(2);
    });
    order.push_back(1);
  });
  EXPECT_TRUE(onCaller);
  EXPECT_TRUE(queueCurrent);
  EXPECT_FALSE(mainCurrent);
  EXPECT_TRUE(Queue::main().isCurrent());

  // Busy with earlier work: the caller waits its turn.
  std::atomic<bool> release = false;
  queue->async([&] {
    while (!release) std::this_thread::yield();
    order.push_back(3);
  });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  queue->sync([&] { order.push_back(4); });
  releaser.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(postedRanOnMain);
}

TEST(SerialQueueTest, PendingWorkKeepsTheQueueAlive) {
  std::atomic<bool> ran = false;
  {
    auto queue = Queue::serial("test.released");
    queue->async([] { std::this_thread::yield(); });
    queue->async([&] { ran = true; });
  }
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return ran.load(); }));
}

TEST(GlobalQueueTest, RunsWorkConcurrently) {
  // Two items that each wait for the other can only finish if they overlap.
  std::atomic<int> arrived = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 2; ++i) {
    Queue::global().async([&] {
      ++arrived;
      while (arrived.load() < 2) std::this_thread::yield();
      ++finished;
    });
  }
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return finished.load() == 2; }));
}

// The real clock's watcher sleeps until the earliest deadline it knows: work
// due sooner must wake it, and work due later must still run when due.
TEST(DelayedWorkTest, RunsAtItsDeadlineWhateverWasScheduledBefore) {
  // Kept alive by the work: the one due in a minute outlives the test.
  auto order = std::make_shared<std::vector<int>>();
  auto record = [order](int which) { return [order, which] { order->push_back(which); }; };
  Queue::main().asyncAfter(std::chrono::minutes(1), record(3));
  // Once this has run, the watcher sleeps until the minute is up.
  Queue::main().asyncAfter(std::chrono::milliseconds(10), record(0));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return order->size() == 1; }, std::chrono::seconds(10)));
  Queue::main().asyncAfter(std::chrono::milliseconds(20), record(1));
  Queue::main().asyncAfter(std::chrono::milliseconds(60), record(2));
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return order->size() == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(*order, (std::vector<int>{0, 1, 2}));
}

#ifndef NDEBUG
TEST(MainQueueCheckDeathTest, PassesOnTheMainThreadAndStopsAnotherThread) {
  VESSORA_ASSERT_MAIN_QUEUE();
  EXPECT_DEATH(std::thread([] { VESSORA_ASSERT_MAIN_QUEUE(); }).join(), "is for the main queue only");
}
#endif

}  // namespace
}  // namespace vessora::dispatch
