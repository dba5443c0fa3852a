#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/operation.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/queue.h"
#include "testing/mailbox.h"

namespace vessora::dispatch {
namespace {

using testing::Mailbox;

class OrderLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(OperationQueueTest, NeverRunsMoreThanItsWidth) {
  // Every operation holds until the test lets one go, and the test lets one
  // go only once the queue is full again: at each step the queue has to
  // reach its width, and an operation started beyond it would be counted.
  OperationQueue queue("test.width");
  queue.setMaxConcurrentOperationCount(2);
  std::atomic<int> running = 0;
  std::atomic<int> peak = 0;
  Mailbox<bool> started;
  Mailbox<bool> letGo;
  constexpr int kCount = 12;
  std::vector<std::shared_ptr<Operation>> operations;
  for (int i = 0; i < kCount; ++i) {
    operations.push_back(std::make_shared<BlockOperation>([&] {
      int now = ++running;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      started.put(true);
      letGo.take();
      --running;
    }));
  }
  queue.addOperations(operations, false);
  int released = 0;
  for (int i = 0; i < kCount; ++i) {
    if (!started.take()) {
      ADD_FAILURE() << "only " << i << " operations started";
      break;
    }
    if (i > 0) {
      letGo.put(true);
      ++released;
    }
  }
  for (; released < kCount; ++released) letGo.put(true);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(peak.load(), 2);
  EXPECT_EQ(queue.operationCount(), 0u);
}

// Begins its work when started and finishes when the test says so, as an
// asynchronous operation does; its start tells `started` which one it is
// and on which thread it ran.
class HeldOperation final : public Operation {
 public:
  HeldOperation(int number, Mailbox<std::pair<int, std::thread::id>>& started) : number_(number), started_(started) {}

  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override { return state_ == 1; }
  bool isFinished() const override { return state_ == 2; }

  void start() override {
    willChangeValue("isExecuting");
    state_ = 1;
    didChangeValue("isExecuting");
    started_.put({number_, std::this_thread::get_id()});
  }
  void finish() {
    willChangeValue("isFinished");
    state_ = 2;
    didChangeValue("isFinished");
  }

 private:
  const int number_;
  Mailbox<std::pair<int, std::thread::id>>& started_;
  std::atomic<int> state_ = 0;
};

TEST(OperationQueueTest, AsynchronousOperationsStartInOrderOnOneThreadUpToItsWidth) {
  OperationQueue queue("test.asynchronous");
  queue.setMaxConcurrentOperationCount(3);
  queue.setSuspended(true);
  Mailbox<std::pair<int, std::thread::id>> started;
  std::vector<std::shared_ptr<HeldOperation>> operations;
  for (int i = 0; i < 5; ++i) {
    operations.push_back(std::make_shared<HeldOperation>(i, started));
    queue.addOperation(operations.back());
  }
  queue.setSuspended(false);

  // Started together, they need one hand-off, not a thread each.
  std::vector<std::pair<int, std::thread::id>> first;
  for (int i = 0; i < 3; ++i) {
    auto next = started.take();
    ASSERT_TRUE(next) << "only " << i << " started";
    first.push_back(*next);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].first, i);
    EXPECT_EQ(first[i].second, first[0].second);
  }
  EXPECT_NE(first[0].second, std::this_thread::get_id());
  EXPECT_FALSE(operations[3]->isExecuting()) << "a fourth beyond the width";

  // Each finish lets the next one in.
  for (int i = 0; i < 5; ++i) {
    operations[i]->finish();
    if (i + 3 < 5) {
      auto next = started.take();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->first, i + 3);
    }
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(started.size(), 0u);
}

// A finish on a thread of the global queue lets the next operation in on
// that very thread; a finish on the main thread still hands the start on.
TEST(OperationQueueTest, AFinishOnAGlobalThreadStartsTheNextOneThere) {
  OperationQueue queue("test.inline");
  queue.setMaxConcurrentOperationCount(1);
  queue.setSuspended(true);
  Mailbox<std::pair<int, std::thread::id>> started;
  std::vector<std::shared_ptr<HeldOperation>> operations;
  for (int i = 0; i < 3; ++i) {
    operations.push_back(std::make_shared<HeldOperation>(i, started));
    queue.addOperation(operations.back());
  }
  queue.setSuspended(false);
  ASSERT_TRUE(started.take());

  // The global thread stays busy until the next one has started, so a
  // hand-off could only start it on another thread.
  Mailbox<std::pair<std::thread::id, std::optional<std::pair<int, std::thread::id>>>> finished;
  Queue::global().async([&] {
    operations[0]->finish();
    finished.put({std::this_thread::get_id(), started.take()});
  });
  auto [finisher, next] = *finished.take();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, 1);
  EXPECT_EQ(next->second, finisher);

  // The main thread runs global work inline when it waits for it; it still
  // hands the start on.
  ASSERT_TRUE(isMainThread());
  Queue::global().sync([&] { operations[1]->finish(); });
  auto last = started.take();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->first, 2);
  EXPECT_NE(last->second, std::this_thread::get_id());
  operations[2]->finish();
  queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, DependenciesOrderWorkAcrossQueues) {
  OperationQueue first("test.first");
  OperationQueue second("test.second");
  OrderLog log;
  auto fetch = std::make_shared<BlockOperation>([&] { log.add("fetch"); });
  auto convert = std::make_shared<BlockOperation>([&] { log.add("convert"); });
  auto ping = std::make_shared<BlockOperation>([&] { log.add("ping"); });
  convert->addDependency(fetch);
  ping->addDependency(convert);
  EXPECT_FALSE(ping->isReady());

  second.addOperation(ping);
  second.addOperation(convert);
  first.setSuspended(true);
  first.addOperation(fetch);
  EXPECT_TRUE(log.entries().empty());

  first.setSuspended(false);
  second.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"fetch", "convert", "ping"}));
}

TEST(OperationQueueTest, CancelledOperationSkipsItsWorkAndStopsWaitingForDependencies) {
  OperationQueue queue("test.cancel");
  std::atomic<bool> ran = false;
  std::atomic<bool> completionRan = false;
  auto never = std::make_shared<BlockOperation>([] {});
  auto dependent = std::make_shared<BlockOperation>([&] { ran = true; });
  dependent->addDependency(never);
  dependent->setCompletionBlock([&] { completionRan = true; });
  queue.addOperation(dependent);
  dependent->cancel();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dependent->isFinished());
  EXPECT_TRUE(completionRan);
}

TEST(OperationQueueTest, ObserversSeeChangesBeforeAndAfter) {
  auto operation = std::make_shared<BlockOperation>([] {});
  std::vector<std::string> notices;
  operation->addObserver([&](Operation&, std::string_view keyPath, bool prior) {
    notices.push_back(std::string(prior ? "will " : "did ") + std::string(keyPath));
  });
  operation->start();
  EXPECT_EQ(notices, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                               "will isFinished", "did isFinished", "did isExecuting"}));
}

TEST(OperationQueueTest, MainQueueRunsOperationsOnTheMainThread) {
  std::atomic<bool> ranOnMain = false;
  std::atomic<bool> ran = false;
  OperationQueue::main().addOperation([&] {
    ranOnMain = isMainThread();
    ran = true;
  });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return ran.load(); }));
  EXPECT_TRUE(ranOnMain);
}

}  // namespace
}  // namespace vessora::dispatch
