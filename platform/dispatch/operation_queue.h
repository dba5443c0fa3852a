#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vessora::dispatch {

class Operation;

// Runs operations when they are ready, at most `maxConcurrentOperationCount`
// at once, in the order they were added. A synchronous operation runs on a
// thread of its own; asynchronous ones, whose start only begins their work,
// are started one after another on one thread. A queue keeps an operation
// until it has finished; the queue object itself may be released earlier,
// the operations already in it still run.
class OperationQueue {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  explicit OperationQueue(std::string name = {});
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Runs its operations one at a time on the main queue.
  static OperationQueue& main();

  const std::string& name() const;

  void addOperation(std::shared_ptr<Operation> operation);
  void addOperation(std::function<void()> block);
  void addOperations(std::vector<std::shared_ptr<Operation>> operations, bool waitUntilFinished);

  // -1 lets the queue choose (one per hardware thread).
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;

  // A suspended queue starts no further operations; running ones go on.
  void setSuspended(bool suspended);
  bool isSuspended() const;

  void cancelAllOperations();
  // Blocks the calling thread until every operation of the queue finished.
  void waitUntilAllOperationsAreFinished();

  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;

  struct State;

 private:
  struct MainTag {};
  explicit OperationQueue(MainTag);

  std::shared_ptr<State> state_;
};

}  // namespace vessora::dispatch
