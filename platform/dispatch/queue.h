#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dispatch/clock.h"

namespace vessora::dispatch {

using Work = std::function<void()>;

// True on the process's main thread (the thread that ran static
// initialisation, i.e. the one `main` runs on).
bool isMainThread();

// A dispatch queue: the main queue (bound to the main run loop on the main
// thread), a global concurrent queue, or a private serial queue. Queues are
// shared objects; a queue with pending work stays alive until that work ran.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  enum class Kind { main, serial, concurrent };

  virtual ~Queue() = default;

  static Queue& main();
  static Queue& global();
  static std::shared_ptr<Queue> serial(std::string label);

  const std::string& label() const { return label_; }
  Kind kind() const { return kind_; }

  // Runs `work` later on this queue.
  virtual void async(Work work) = 0;
  // Runs `work` on this queue after `delay` on the process clock.
  void asyncAfter(Duration delay, Work work);
  void asyncAt(TimePoint deadline, Work work);
  // Runs `work` on this queue and waits for it. Called on the queue itself
  // (or on the main thread for the main queue) it runs inline instead of
  // deadlocking.
  virtual void sync(Work work) = 0;

  template <typename F>
    requires(!std::is_void_v<std::invoke_result_t<F&>>)
  std::invoke_result_t<F&> sync(F&& f) {
    std::optional<std::invoke_result_t<F&>> result;
    sync(Work([&] { result.emplace(f()); }));
    return std::move(*result);
  }

  // True while the calling thread is running work of this queue.
  virtual bool isCurrent() const = 0;

 protected:
  Queue(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

 private:
  Kind kind_;
  std::string label_;
};

// Runs `work` at once when called on the main queue, and otherwise later
// on it: for a listener of main-queue objects that may hear of a change on
// any thread.
void onMainQueue(Work work);

}  // namespace vessora::dispatch
