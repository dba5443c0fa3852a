#include "platform/dispatch/operation_queue.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <thread>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/operation.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
  struct Entry {
    std::shared_ptr<Operation> operation;
    Operation::ObserverId observer;
    bool started = false;
  };

  State(std::string queueName, bool runsOnMain) : name(std::move(queueName)), onMain(runsOnMain) {}

  const std::string name;
  const bool onMain;
  mutable Mutex mutex;
  ConditionVariable drained;
  // In the order added. Operations run, and so finish, mostly in that order,
  // near the front: a deque erases there without moving the long queue of
  // those still waiting behind, which a vector did for every finish.
  std::deque<Entry> entries VESSORA_GUARDED_BY(mutex);
  int maxConcurrent VESSORA_GUARDED_BY(mutex) = kDefaultMaxConcurrentOperationCount;
  bool suspended VESSORA_GUARDED_BY(mutex) = false;
  int running VESSORA_GUARDED_BY(mutex) = 0;
  // Asynchronous operations counted as running whose start is still to come,
  // and whether a hand-off to start them is under way.
  std::deque<std::shared_ptr<Operation>> toStart VESSORA_GUARDED_BY(mutex);
  bool starting VESSORA_GUARDED_BY(mutex) = false;

  int limit() const VESSORA_REQUIRES(mutex) {
    if (onMain) return 1;
    if (maxConcurrent > 0) return maxConcurrent;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }

  void add(const std::shared_ptr<Operation>& operation) {
    std::weak_ptr<State> weakSelf = weak_from_this();
    // The queue reacts after a change, to operations becoming ready or finished.
    auto observer = operation->addObserver([weakSelf](Operation& changed, std::string_view keyPath, bool prior) {
      if (prior || (keyPath != "isReady" && keyPath != "isFinished")) return;
      if (auto self = weakSelf.lock()) self->changed(changed);
    });
    {
      MutexLock lock(mutex);
      entries.push_back({operation, observer});
    }
    startReadyOperations();
  }

  void changed(Operation& operation) {
    if (operation.isFinished()) {
      std::optional<Entry> removed;
      {
        MutexLock lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.operation.get() == &operation; });
        if (it == entries.end()) return;
        if (it->started) --running;
        removed = std::move(*it);
        entries.erase(it);
        drained.notifyAll();
      }
      removed->operation->removeObserver(removed->observer);
      startReadyOperations(StartFrom::finish);
      return;
    }
    startReadyOperations();
  }

  // Where the call comes from: only a finish may begin the next operations
  // on its own thread. An addition or a resume comes from a caller that may
  // hold locks of its own, and starting there would run an operation's
  // start under them.
  enum class StartFrom { elsewhere, finish };

  void startReadyOperations(StartFrom from = StartFrom::elsewhere) {
    std::vector<std::shared_ptr<Operation>> ownThreads;
    bool launchStarter = false;
    {
      MutexLock lock(mutex);
      for (auto& entry : entries) {
        if (suspended || running >= limit()) break;
        if (entry.started || !entry.operation->isReady()) continue;
        entry.started = true;
        ++running;
        if (entry.operation->isAsynchronous()) {
          toStart.push_back(entry.operation);
        } else {
          ownThreads.push_back(entry.operation);
        }
      }
      if (!toStart.empty() && !starting) launchStarter = starting = true;
    }
    Queue& target = onMain ? Queue::main() : Queue::global();
    // A synchronous operation holds its thread for the whole of its work.
    for (auto& operation : ownThreads) target.async([operation] { operation->start(); });
    // An asynchronous one only begins its work, so one hand-off starts every
    // one that is ready, in order, and those that become ready meanwhile: a
    // thread each would wake (and, in a burst, make) as many threads as the
    // queue is wide, for a few microseconds of work each.
    // A finish that comes on a thread of the target queue lets the next ones
    // begin right there: a ping sweep finishes each ping on the thread that
    // read its reply, and waking another thread to start the next cost more
    // than the start. The main thread, which runs global work inline when it
    // waits for it, keeps to its own work.
    const bool onTargetThread = target.kind() == Queue::Kind::concurrent && target.isCurrent() && !isMainThread();
    if (launchStarter && onTargetThread && from == StartFrom::finish) {
      startAsynchronousOperations();
    } else if (launchStarter) {
      target.async([self = shared_from_this()] { self->startAsynchronousOperations(); });
    }
  }

  void startAsynchronousOperations() {
    for (;;) {
      std::shared_ptr<Operation> operation;
      {
        MutexLock lock(mutex);
        if (toStart.empty()) {
          starting = false;
          return;
        }
        operation = std::move(toStart.front());
        toStart.pop_front();
      }
      operation->start();
    }
  }

  void waitUntilFinished(const std::vector<std::shared_ptr<Operation>>& operations) {
    MutexLock lock(mutex);
    drained.wait(mutex, [&]() VESSORA_REQUIRES(mutex) {
      return std::none_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return std::find(operations.begin(), operations.end(), e.operation) != operations.end();
      });
    });
  }
};

OperationQueue::OperationQueue(std::string name) : state_(std::make_shared<State>(std::move(name), false)) {}

OperationQueue::OperationQueue(MainTag) : state_(std::make_shared<State>("main", true)) {}

OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::main() {
  static OperationQueue* instance = new OperationQueue(MainTag{});
  return *instance;
}

const std::string& OperationQueue::name() const { return state_->name; }

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (operation) state_->add(operation);
}

void OperationQueue::addOperation(std::function<void()> block) {
  state_->add(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::addOperations(std::vector<std::shared_ptr<Operation>> operations, bool waitUntilFinished) {
  for (const auto& operation : operations) addOperation(operation);
  if (waitUntilFinished) state_->waitUntilFinished(operations);
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    MutexLock lock(state_->mutex);
    state_->maxConcurrent = count;
  }
  state_->startReadyOperations();
}

int OperationQueue::maxConcurrentOperationCount() const {
  MutexLock lock(state_->mutex);
  return state_->maxConcurrent;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    MutexLock lock(state_->mutex);
    state_->suspended = suspended;
  }
  state_->startReadyOperations();
}

bool OperationQueue::isSuspended() const {
  MutexLock lock(state_->mutex);
  return state_->suspended;
}

void OperationQueue::cancelAllOperations() {
  for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  MutexLock lock(state_->mutex);
  state_->drained.wait(state_->mutex, [this]() VESSORA_REQUIRES(state_->mutex) { return state_->entries.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  MutexLock lock(state_->mutex);
  std::vector<std::shared_ptr<Operation>> result;
  for (const auto& entry : state_->entries) result.push_back(entry.operation);
  return result;
}

std::size_t OperationQueue::operationCount() const {
  MutexLock lock(state_->mutex);
  return state_->entries.size();
}

}  // namespace vessora::dispatch
