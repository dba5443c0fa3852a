#pragma once

#include <functional>
#include <initializer_list>

namespace vessora::dispatch {

// Turns the given signals into work on the main queue: `onSignal` runs there
// with the signal number, then the main run loop stops. Call it first thing
// in `main`, before any other thread exists, so every thread inherits the
// blocked signal mask and only the watcher receives them.
void stopMainRunLoopOnSignals(std::initializer_list<int> signals, std::function<void(int)> onSignal = {});

}  // namespace vessora::dispatch
