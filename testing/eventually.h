#pragma once

#include <chrono>
#include <thread>

namespace vessora::testing {

// Retries `condition` every `interval` until it holds or `limit` passes. For
// waits on other processes (a program under test, a server, a display),
// which no injected clock drives.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace vessora::testing
