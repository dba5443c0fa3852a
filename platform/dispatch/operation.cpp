/*
 * Takes an operation through its states and announces each change to its observers. A change is
 * framed by willChangeValue and didChangeValue, with the flag set under the mutex in between; the
 * notices themselves go out with the mutex free, so observers may query the operation. A
 * dependency is held strongly and watched through an observer that turns its finish notices into
 * readiness notices for the dependent operation.
 */
#include "platform/dispatch/operation.h"

#include <algorithm>
#include <optional>

#include "platform/base/thread_annotations.h"

namespace vessora::dispatch {

namespace {
constexpr std::string_view kIsReady = "isReady";
constexpr std::string_view kIsExecuting = "isExecuting";
constexpr std::string_view kIsFinished = "isFinished";
constexpr std::string_view kIsCancelled = "isCancelled";
}  // namespace

Operation::~Operation() {
  // The dependency may live on after this operation, so its observer entry is taken back.
  for (auto& dependency : dependencies_) dependency.operation->removeObserver(dependency.observer);
}

void Operation::start() {
  // A cancelled operation skips `main` but still announces its finish, so that operations
  // depending on it can become ready.
  if (isCancelled()) {
    willChangeValue(kIsFinished);
    {
      MutexLock lock(mutex_);
      finished_ = true;
    }
    didChangeValue(kIsFinished);
    return;
  }
  willChangeValue(kIsExecuting);
  {
    MutexLock lock(mutex_);
    executing_ = true;
  }
  didChangeValue(kIsExecuting);
  // Cancelling from here on does not interrupt the base form; a long `main` has to check
  // isCancelled() itself.
  main();
  willChangeValue(kIsExecuting);
  willChangeValue(kIsFinished);
  {
    MutexLock lock(mutex_);
    // Both flags change under one lock, so no reader of the base state sees the operation
    // executing and finished at once, or neither after `main`.
    executing_ = false;
    finished_ = true;
  }
  didChangeValue(kIsFinished);
  didChangeValue(kIsExecuting);
}

void Operation::cancel() {
  {
    MutexLock lock(mutex_);
    if (cancelled_) return;
  }
  willChangeValue(kIsCancelled);
  // Cancelling also makes the operation ready, whatever its dependencies, so both key paths are
  // announced.
  willChangeValue(kIsReady);
  {
    MutexLock lock(mutex_);
    cancelled_ = true;
  }
  didChangeValue(kIsReady);
  didChangeValue(kIsCancelled);
}

bool Operation::isReady() const { return isCancelled() || dependenciesFinished(); }

bool Operation::isExecuting() const {
  MutexLock lock(mutex_);
  return executing_;
}

bool Operation::isFinished() const {
  MutexLock lock(mutex_);
  return finished_;
}

bool Operation::isCancelled() const {
  MutexLock lock(mutex_);
  return cancelled_;
}

bool Operation::dependenciesFinished() const {
  // Works on a copy so that other operations are not queried while this mutex is held. With no
  // dependencies the answer is true.
  std::vector<std::shared_ptr<Operation>> snapshot = dependencies();
  return std::all_of(snapshot.begin(), snapshot.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
  // An operation that waited for itself would not become ready unless cancelled.
  if (!operation || operation.get() == this) return;
  // The dependent operation owns its dependency, so a strong capture here would form a cycle and
  // keep both alive.
  std::weak_ptr<Operation> weakSelf = weak_from_this();
  willChangeValue(kIsReady);
  ObserverId id = operation->addObserver([weakSelf](Operation&, std::string_view keyPath, bool prior) {
    if (keyPath != kIsFinished) return;
    if (auto self = weakSelf.lock()) {
      // Passing on both halves keeps each will notice paired with its did notice.
      if (prior) {
        self->willChangeValue(kIsReady);
      } else {
        self->didChangeValue(kIsReady);
      }
    }
  });
  {
    MutexLock lock(mutex_);
    dependencies_.push_back({operation, id});
  }
  didChangeValue(kIsReady);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<Operation>> result;
  for (const auto& dependency : dependencies_) result.push_back(dependency.operation);
  return result;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  MutexLock lock(mutex_);
  completionBlock_ = std::move(block);
}

Operation::ObserverId Operation::addObserver(Observer observer) {
  MutexLock lock(mutex_);
  ObserverId id = nextObserverId_++;
  observers_.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
  return id;
}

void Operation::removeObserver(ObserverId id) {
  // Declared before the lock, so the observer's captures are destroyed after the mutex is
  // released.
  std::shared_ptr<Observer> removed;
  MutexLock lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(), [id](const auto& entry) { return entry.first == id; });
  if (it != observers_.end()) {
    removed = std::move(it->second);
    observers_.erase(it);
  }
}

void Operation::willChangeValue(std::string_view keyPath) { notify(keyPath, true); }

// isFinished() is virtual: a subclass with its own state must already report finished when it
// sends this notice, or the completion block does not run.
void Operation::didChangeValue(std::string_view keyPath) {
  // The completion block runs before the queue hears of the finish, so that
  // waiting for a queue to drain also waits for its completion blocks.
  if (keyPath == kIsFinished && isFinished()) runCompletionBlockOnce();
  notify(keyPath, false);
}

void Operation::notify(std::string_view keyPath, bool prior) {
  // Observers may add or remove others while being called. One removed after this copy is taken
  // can still receive the notice.
  std::vector<std::shared_ptr<Observer>> snapshot;
  {
    MutexLock lock(mutex_);
    for (const auto& entry : observers_) snapshot.push_back(entry.second);
  }
  for (const auto& observer : snapshot) (*observer)(*this, keyPath, prior);
}

void Operation::runCompletionBlockOnce() {
  std::function<void()> block;
  {
    MutexLock lock(mutex_);
    if (completionRan_) return;
    // Set before the block runs, so a repeated finish notice does not run it again. A block set
    // after this point is not run.
    completionRan_ = true;
    block = std::move(completionBlock_);
  }
  if (block) block();
}

}  // namespace vessora::dispatch
