// Cost of handing one piece of work to another thread: onto a serial queue,
// onto the main queue, and through a bare mutex + condition variable as the
// floor to compare against. Every figure is real (wall-clock) time: the
// waiting thread's CPU time leaves out the time it spends blocked.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"

namespace {

using vessora::dispatch::MainRunLoop;
using vessora::dispatch::Queue;

constexpr int kBatch = 1000;

// The same hand-off as a serial queue, with nothing but a worker thread, a
// deque, a mutex and a condition variable. Like a serial queue it wakes its
// worker only when the worker has run out of work, so a batch costs one
// wake-up, not one per item.
class HandOff {
 public:
  HandOff() : worker_([this] { loop(); }) {}
  ~HandOff() {
    post(nullptr);
    worker_.join();
  }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
    if (waiting_) ready_.notify_one();
  }

  // Blocks until everything posted before has run, as `Queue::sync` does.
  void sync() {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    post([&] {
      std::lock_guard lock(mutex);
      done = true;
      finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        ready_.wait(lock, [this] { return !items_.empty(); });
        waiting_ = false;
        work = std::move(items_.front());
        items_.pop_front();
      }
      if (!work) return;
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> items_;
  bool waiting_ = false;
  std::thread worker_;
};

void BM_SerialQueueHop(benchmark::State& state) {
  auto queue = Queue::serial("bench.serial");
  int done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue->async([&] { ++done; });
    queue->sync([] {});
  }
  benchmark::DoNotOptimize(done);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialQueueHop)->UseRealTime();

void BM_MainQueueHop(benchmark::State& state) {
  // The benchmark runs on the main thread, which pumps the main queue while
  // one poster thread, alive for the whole run, hands it each batch.
  HandOff poster;
  for (auto _ : state) {
    int done = 0;
    poster.post([&] {
      for (int i = 0; i < kBatch; ++i) Queue::main().async([&] { ++done; });
    });
    MainRunLoop::runUntil([&] { return done == kBatch; });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainQueueHop)->UseRealTime();

void BM_MutexConditionHandOff(benchmark::State& state) {
  HandOff handOff;
  int done = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) handOff.post([&] { ++done; });
    handOff.sync();
  }
  benchmark::DoNotOptimize(done);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexConditionHandOff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
