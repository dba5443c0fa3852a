#include "platform/dispatch/queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <deque>
#include <thread>
#include <utility>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/scheduler.h"
#include "platform/dispatch/thread_check.h"
#include "platform/dispatch/thread_pool.h"

namespace vessora::dispatch {
namespace {

// Static initialisation runs on the thread that later runs `main`.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// The queue whose work the calling thread is running, if any.
thread_local const Queue* tCurrentQueue = nullptr;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const Queue* queue) : previous_(tCurrentQueue) { tCurrentQueue = queue; }
  ~CurrentQueueScope() { tCurrentQueue = previous_; }

 private:
  const Queue* previous_;
};

// Whether the calling thread runs a serial queue's work in place of the
// queue's own worker (see SerialQueue::sync): the main thread doing so is
// not on the main queue meanwhile, as it was not while it waited for that
// work to run elsewhere.
thread_local bool tStandingIn = false;

// Blocks the calling thread until `work` has run through `post`.
void runAndWait(const std::function<void(Work)>& post, Work work) {
  Mutex mutex;
  ConditionVariable finished;
  bool done = false;
  post([&] {
    work();
    MutexLock lock(mutex);
    done = true;
    finished.notifyOne();
  });
  MutexLock lock(mutex);
  finished.wait(mutex, [&] { return done; });
}

class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label) : Queue(Kind::serial, std::move(label)) {}

  void async(Work work) override {
    MutexLock lock(mutex_);
    items_.push_back(std::move(work));
    if (!draining_) {
      draining_ = true;
      detail::submitToPool([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); });
    }
  }

  void sync(Work work) override {
    // Already on this queue: nothing else of it can run meanwhile, so running
    // inline keeps the serial order instead of deadlocking.
    if (isCurrent()) {
      work();
      return;
    }
    // An idle queue's work runs on the waiting thread itself, in the queue's
    // place: what the caller just made stays in its cache, and no worker is
    // woken and waited for. Work posted meanwhile waits its turn behind it.
    bool idle = false;
    {
      MutexLock lock(mutex_);
      idle = !draining_;
      draining_ = true;
    }
    if (!idle) {
      runAndWait([this](Work w) { async(std::move(w)); }, std::move(work));
      return;
    }
    // The work may let go of the queue's last other holder.
    const auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    {
      CurrentQueueScope scope(this);
      const bool wasStandingIn = std::exchange(tStandingIn, true);
      work();
      tStandingIn = wasStandingIn;
    }
    MutexLock lock(mutex_);
    if (items_.empty()) {
      draining_ = false;
    } else {
      detail::submitToPool([self] { self->drain(); });
    }
  }

  bool isCurrent() const override { return tCurrentQueue == this; }

 private:
  void drain() {
    CurrentQueueScope scope(this);
    for (;;) {
      Work work;
      {
        MutexLock lock(mutex_);
        if (items_.empty()) {
          draining_ = false;
          return;
        }
        work = std::move(items_.front());
        items_.pop_front();
      }
      work();
    }
  }

  Mutex mutex_;
  std::deque<Work> items_ VESSORA_GUARDED_BY(mutex_);
  bool draining_ VESSORA_GUARDED_BY(mutex_) = false;
};

class ConcurrentQueue final : public Queue {
 public:
  ConcurrentQueue() : Queue(Kind::concurrent, "global") {}

  void async(Work work) override {
    detail::submitToPool([this, work = std::move(work)] {
      CurrentQueueScope scope(this);
      work();
    });
  }

  // Work on a concurrent queue may run on any thread, the caller's included.
  void sync(Work work) override {
    CurrentQueueScope scope(this);
    work();
  }

  bool isCurrent() const override { return tCurrentQueue == this; }
};

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

bool MainQueue::isCurrent() const { return isMainThread() && !tStandingIn; }

Queue& Queue::main() { return MainQueue::shared(); }

void onMainQueue(Work work) {
  if (Queue::main().isCurrent()) return work();
  Queue::main().async(std::move(work));
}

Queue& Queue::global() {
  static std::shared_ptr<ConcurrentQueue>* instance = new std::shared_ptr<ConcurrentQueue>(std::make_shared<ConcurrentQueue>());
  return **instance;
}

std::shared_ptr<Queue> Queue::serial(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }

void Queue::asyncAfter(Duration delay, Work work) { asyncAt(now() + delay, std::move(work)); }

void Queue::asyncAt(TimePoint deadline, Work work) {
  Scheduler::shared().schedule(deadline, shared_from_this(), std::move(work));
}

MainQueue& MainQueue::shared() {
  static std::shared_ptr<MainQueue>* instance = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return **instance;
}

void MainQueue::async(Work work) {
  {
    MutexLock lock(mutex_);
    ready_.push_back(std::move(work));
  }
  // Told after the lock is let go: woken under it, the main thread would
  // only wake to wait for the lock.
  signal();
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex word is 32 bits, held as they are");

void MainQueue::signal() {
  signals_.fetch_add(1);
  if (sleepers_.load() > 0) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signals_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

void MainQueue::sync(Work work) {
  if (isMainThread()) {
    work();
    return;
  }
  runAndWait([this](Work w) { async(std::move(w)); }, std::move(work));
}

bool MainQueue::runOne() {
  Work work;
  {
    MutexLock lock(mutex_);
    if (ready_.empty()) return false;
    work = std::move(ready_.front());
    ready_.pop_front();
  }
  work();
  return true;
}

int MainQueue::drain(const std::function<bool()>& done) {
  int count = 0;
  while (!(done && done()) && runOne()) ++count;
  if (count > 0) becameIdle();
  return count;
}

void MainQueue::setIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }

void MainQueue::becameIdle() {
  {
    MutexLock lock(mutex_);
    if (!ready_.empty()) return;
  }
  if (idleHandler_) idleHandler_();
}

void MainQueue::wakeAt(std::optional<std::chrono::steady_clock::time_point> deadline) {
  VESSORA_ASSERT_MAIN_QUEUE();
  wake_ = deadline;
}

bool MainQueue::waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline, bool stops) {
  auto ready = [this, stops]() VESSORA_REQUIRES(mutex_) { return !ready_.empty() || (stops && stopRequested_); };
  const bool onWake = wake_ && (!deadline || *wake_ <= *deadline);
  const auto until = onWake ? wake_ : deadline;
  timespec at{};
  if (until) {
    const auto since = until->time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    at.tv_sec = static_cast<time_t>(whole.count());
    at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count());
  }
  while (!ready()) {
    if (until && std::chrono::steady_clock::now() >= *until) {
      if (!onWake) return false;
      wake_.reset();
      return true;
    }
    // A change after this read, made under the lock once it is let go,
    // bumps the word: the wait then does not begin, or ends.
    const std::uint32_t seen = signals_.load();
    sleepers_.fetch_add(1);
    mutex_.unlock();
    // The steady clock is the monotonic one; an absolute time keeps the
    // deadline through spurious returns.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signals_), FUTEX_WAIT_BITSET_PRIVATE, seen,
            until ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    mutex_.lock();
    sleepers_.fetch_sub(1);
  }
  return false;
}

bool MainQueue::waitForWork(std::chrono::steady_clock::time_point deadline) {
  {
    MutexLock lock(mutex_);
    if (!waitUntil(deadline, false)) return !ready_.empty();
  }
  if (idleHandler_) idleHandler_();
  return true;
}

void MainQueue::runUntilStopped() {
  for (;;) {
    Work work;
    bool woke = false;
    {
      MutexLock lock(mutex_);
      woke = waitUntil(std::nullopt, true);
      if (!woke) {
        if (stopRequested_) {
          stopRequested_ = false;
          return;
        }
        work = std::move(ready_.front());
        ready_.pop_front();
      }
    }
    if (woke) {
      if (idleHandler_) idleHandler_();
      continue;
    }
    work();
    work = nullptr;
    becameIdle();
  }
}

void MainQueue::requestStop() {
  {
    MutexLock lock(mutex_);
    stopRequested_ = true;
  }
  signal();
}

void MainQueue::dropAll() {
  std::deque<Work> dropped;
  MutexLock lock(mutex_);
  dropped.swap(ready_);
}

}  // namespace vessora::dispatch
