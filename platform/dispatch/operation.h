#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/thread_annotations.h"

namespace vessora::dispatch {

// A unit of work for an OperationQueue. State changes are announced as
// key-value change notices under the key paths "isReady", "isExecuting",
// "isFinished" and "isCancelled"; queues and dependent operations watch them,
// so a subclass that keeps its own state must announce its changes with
// `willChangeValue` / `didChangeValue`.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  // Told once before (prior = true) and once after (prior = false) a change,
  // synchronously on the thread that makes it.
  using Observer = std::function<void(Operation& operation, std::string_view keyPath, bool prior)>;
  using ObserverId = std::uint64_t;

  Operation() = default;
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Runs the operation. The base form finishes a cancelled operation at once
  // and otherwise runs `main` and then finishes.
  virtual void start();
  virtual void main() {}
  virtual void cancel();

  // Ready once every dependency has finished, or once cancelled (a cancelled
  // operation no longer waits for its dependencies).
  virtual bool isReady() const;
  virtual bool isExecuting() const;
  virtual bool isFinished() const;
  virtual bool isAsynchronous() const { return false; }
  bool isCancelled() const;

  void addDependency(const std::shared_ptr<Operation>& operation);
  std::vector<std::shared_ptr<Operation>> dependencies() const;

  // Runs once, after the operation finished, on the thread that finished it.
  void setCompletionBlock(std::function<void()> block);

  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

 protected:
  void willChangeValue(std::string_view keyPath);
  void didChangeValue(std::string_view keyPath);

 private:
  struct Dependency {
    std::shared_ptr<Operation> operation;
    ObserverId observer;
  };

  void notify(std::string_view keyPath, bool prior);
  void runCompletionBlockOnce();
  bool dependenciesFinished() const;

  mutable Mutex mutex_;
  bool cancelled_ VESSORA_GUARDED_BY(mutex_) = false;
  bool executing_ VESSORA_GUARDED_BY(mutex_) = false;
  bool finished_ VESSORA_GUARDED_BY(mutex_) = false;
  bool completionRan_ VESSORA_GUARDED_BY(mutex_) = false;
  std::function<void()> completionBlock_ VESSORA_GUARDED_BY(mutex_);
  std::vector<Dependency> dependencies_ VESSORA_GUARDED_BY(mutex_);
  std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> observers_ VESSORA_GUARDED_BY(mutex_);
  ObserverId nextObserverId_ VESSORA_GUARDED_BY(mutex_) = 1;
};

// An operation that runs one closure.
class BlockOperation final : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
  void main() override {
    if (block_) block_();
  }

 private:
  std::function<void()> block_;
};

}  // namespace vessora::dispatch
