#include "platform/dispatch/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vessora::dispatch::detail {
namespace {

class ThreadPool {
 public:
  void submit(Work work) {
    std::unique_lock lock(mutex_);
    pending_.push_back(std::move(work));
    if (idle_ == 0 && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { workerLoop(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

 private:
  static constexpr int kMaxThreads = 64;

  void workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !pending_.empty(); });
      --idle_;
      Work work = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // release what the work captured before waiting again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> pending_;
  int threads_ = 0;
  int idle_ = 0;
};

// Never destroyed: detached workers may still be parked on it at exit.
ThreadPool& pool() {
  static ThreadPool* instance = new ThreadPool;
  return *instance;
}

}  // namespace

void submitToPool(Work work) { pool().submit(std::move(work)); }

}  // namespace vessora::dispatch::detail
