#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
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
