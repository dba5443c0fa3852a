#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/async/emitter.h"
#include "platform/dispatch/main_run_loop.h"

namespace vessora::testing {

// A setting changed on a thread other than the main one, as any setter may
// be called: shows whether a listener of the main queue waits for the main
// queue or acts at once on the setter's thread.
//
// Made before the screen, so it hears each change before the screen's own
// listener does. `make` calls `set` on a thread of its own while this
// thread runs the main queue, as the program's run loop would (a save
// waits for it), and stops running it the moment the change is told:
// whatever a listener hands to the main queue has then not run yet, and
// runs only when the test runs the main queue again.
class OffMainChange {
 public:
  template <typename T>
  explicit OffMainChange(Emitter<T>& emitter) : told_(std::make_shared<std::atomic<bool>>(false)) {
    emitter.subscribe([told = told_](const T&) { return told->store(true), true; });
  }

  // True when `set` told a change; false when it made none.
  bool make(const std::function<void()>& set) {
    told_->store(false);
    std::atomic<bool> returned = false;
    std::thread setter([&] {
      set();
      returned.store(true);
    });
    dispatch::MainRunLoop::runUntil([&] { return told_->load() || returned.load(); });
    setter.join();
    return told_->load();
  }

 private:
  std::shared_ptr<std::atomic<bool>> told_;
};

}  // namespace vessora::testing
