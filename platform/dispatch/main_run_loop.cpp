#include "platform/dispatch/main_run_loop.h"

#include <algorithm>

#include "platform/dispatch/main_queue.h"

namespace vessora::dispatch {

void MainRunLoop::run() { MainQueue::shared().runUntilStopped(); }

void MainRunLoop::stop() { MainQueue::shared().requestStop(); }

bool MainRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  MainQueue& main = MainQueue::shared();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // `done` may turn true on another thread without posting anything to the
  // main queue, so waiting for work is done in short slices.
  constexpr auto kSlice = std::chrono::milliseconds(2);
  for (;;) {
    main.drain(done);
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    main.waitForWork(std::min(deadline, now + kSlice));
  }
}

int MainRunLoop::runUntilIdle() { return MainQueue::shared().drain(); }

}  // namespace vessora::dispatch
