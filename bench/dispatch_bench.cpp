// Cost of handing one piece of work to another thread: onto a serial queue,
// onto the main queue, and through a bare mutex + condition variable as the
// floor to compare against.
#include <benchmark/benchmark.h>

#include <atomic>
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

void BM_SerialQueueHop(benchmark::State& state) {
  auto queue = Queue::serial("bench.serial");
  std::atomic<int> done = 0;
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < kBatch; ++i) queue->async([&] { done.fetch_add(1, std::memory_order_relaxed); });
    queue->sync([] {});
    benchmark::DoNotOptimize(done.load());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialQueueHop);

void BM_MainQueueHop(benchmark::State& state) {
  // The benchmark runs on the main thread, which pumps the main queue while a
  // worker posts to it.
  for (auto _ : state) {
    int done = 0;
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) Queue::main().async([&] { ++done; });
    });
    MainRunLoop::runUntil([&] { return done == kBatch; });
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainQueueHop)->UseRealTime();

// The same hand-off as the serial queue, with nothing but a worker thread, a
// deque, a mutex and a condition variable.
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
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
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
  std::thread worker_;
};

void BM_MutexConditionHandOff(benchmark::State& state) {
  HandOff handOff;
  std::atomic<int> done = 0;
  for (auto _ : state) {
    done = 0;
    for (int i = 0; i < kBatch; ++i) handOff.post([&] { done.fetch_add(1, std::memory_order_release); });
    while (done.load(std::memory_order_acquire) != kBatch) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexConditionHandOff);

}  // namespace

BENCHMARK_MAIN();
