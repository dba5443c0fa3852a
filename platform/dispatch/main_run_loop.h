#pragma once

#include <chrono>
#include <functional>

namespace vessora::dispatch {

// The main thread's run loop: it runs main-queue work, delayed work that is
// due and run-loop timers. A program calls `run()` from `main`; tests instead
// pump it with `runUntil` or through the ManualClock.
class MainRunLoop {
 public:
  // Runs until `stop()`; must be called on the main thread.
  static void run();
  // Makes `run()` return after the work item in progress; safe from any thread.
  static void stop();

  // Runs main-queue work until `done()` holds or `timeout` of real time has
  // passed; returns whether `done()` held. For tests that wait for work other
  // threads hand to the main queue.
  static bool runUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs main-queue work that is ready now (and what it posts) until none is
  // left. Returns the number of items run.
  static int runUntilIdle();
};

}  // namespace vessora::dispatch
