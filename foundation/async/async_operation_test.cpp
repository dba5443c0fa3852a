/*
 * Checks the state changes of an asynchronous operation, first by driving it directly and then
 * through a real queue. A test operation counts its calls to main and finishes only on request,
 * while a log records the notices observers receive. Together they show the order of notices, the
 * effect of dependencies, and what a cancel does before and during the work.
 */
#include "foundation/async/async_operation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/operation_queue.h"

namespace vessora {
namespace {

using ::testing::ElementsAre;
using State = AsyncOperation::State;

// Begins its work in `main` and finishes only when the test says so.
class DeferredOperation : public AsyncOperation {
 public:
  // A promise can be fulfilled once, so a second run of main on the same object would throw here,
  // besides showing up in the count.
  void main() override {
    ++mainCalls;
    started.set_value();
  }
  void finish() { setState(State::finished); }

  std::atomic<int> mainCalls = 0;
  std::promise<void> started;
};

// Records notices in order as "will" or "did" plus the key path. The observer holds a pointer to
// this log, so the log must still exist whenever the operation announces something.
class NoticeLog {
 public:
  explicit NoticeLog(dispatch::Operation& operation) {
    operation.addObserver([this](dispatch::Operation&, std::string_view keyPath, bool prior) {
      std::lock_guard lock(mutex_);
      entries_.push_back((prior ? "will " : "did ") + std::string(keyPath));
    });
  }
  // Empties the log too, so each expectation sees just the notices since the last call.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(AsyncOperationTest, AnnouncesEachChangeUnderBothKeyPaths) {
  auto operation = std::make_shared<DeferredOperation>();
  NoticeLog log(*operation);
  EXPECT_TRUE(operation->isReady());
  EXPECT_TRUE(operation->isAsynchronous());

  operation->start();
  // The pairs nest: the new state's key path is outermost and the old one's lies inside it.
  EXPECT_THAT(log.take(), ElementsAre("will isExecuting", "will isReady", "did isReady", "did isExecuting"));
  EXPECT_EQ(operation->mainCalls, 1);
  EXPECT_TRUE(operation->isExecuting());
  EXPECT_FALSE(operation->isFinished()) << "returning from main does not finish";

  operation->finish();
  EXPECT_THAT(log.take(), ElementsAre("will isFinished", "will isExecuting", "did isExecuting", "did isFinished"));
  EXPECT_TRUE(operation->isFinished());
  EXPECT_FALSE(operation->isExecuting());

  EXPECT_FALSE(operation->setState(State::ready)) << "nothing leaves finished";
  EXPECT_TRUE(operation->isFinished());
  EXPECT_EQ(AsyncOperation::stateFromRawValue("executing"), State::executing);
  // A key path is not a raw value; the match is on the whole string.
  EXPECT_EQ(AsyncOperation::stateFromRawValue("isExecuting"), std::nullopt);
}

TEST(AsyncOperationTest, DependenciesGateReadiness) {
  auto dependency = std::make_shared<dispatch::BlockOperation>([] {});
  auto operation = std::make_shared<DeferredOperation>();
  operation->addDependency(dependency);
  EXPECT_FALSE(operation->isReady());
  // The state alone does not show the wait; the dependency is weighed only in isReady.
  EXPECT_EQ(operation->state(), State::ready);
  dependency->start();
  EXPECT_TRUE(operation->isReady());
}

TEST(AsyncOperationTest, CancelledWhileWaitingNeverRunsItsWork) {
  dispatch::OperationQueue queue("test.async.waiting");
  auto blocker = std::make_shared<dispatch::BlockOperation>([] {});
  auto operation = std::make_shared<DeferredOperation>();
  // The blocker is never started or queued, so the operation cannot become ready and the cancel is
  // what finishes it.
  operation->addDependency(blocker);
  queue.addOperation(operation);

  operation->cancel();
  EXPECT_TRUE(operation->isFinished());
  EXPECT_EQ(queue.operationCount(), 0u);
  queue.waitUntilAllOperationsAreFinished();
  operation->start();  // a late start by a queue changes nothing
  EXPECT_EQ(operation->mainCalls, 0);
  EXPECT_TRUE(operation->isFinished());
}

TEST(AsyncOperationTest, CancelledWhileExecutingFinishesAtOnceAndToleratesTheLateFinish) {
  dispatch::OperationQueue queue("test.async.executing");
  auto operation = std::make_shared<DeferredOperation>();
  std::atomic<int> completions = 0;
  operation->setCompletionBlock([&] { ++completions; });
  auto started = operation->started.get_future();
  queue.addOperation(operation);
  // Waiting for main to signal makes sure the cancel below meets an operation that is already
  // executing, not one still queued.
  started.wait();
  EXPECT_TRUE(operation->isExecuting());

  operation->cancel();
  EXPECT_TRUE(operation->isFinished());
  queue.waitUntilAllOperationsAreFinished();

  // Attached after the cancel, so it holds only the notices of the late finish. Old and new state
  // are both finished then, which is why the same key path comes twice in each half.
  NoticeLog log(*operation);
  operation->finish();
  EXPECT_THAT(log.take(), ElementsAre("will isFinished", "will isFinished", "did isFinished", "did isFinished"));
  EXPECT_TRUE(operation->isFinished());
  EXPECT_EQ(operation->mainCalls, 1);
  // The repeated finished notices must not run the completion block again.
  EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace vessora
