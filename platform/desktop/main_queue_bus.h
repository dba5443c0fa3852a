#pragma once

#include <memory>

typedef struct sd_bus sd_bus;

namespace vessora::desktop {

// Serves an sd-bus connection on the main queue. sd-bus is not thread-safe
// and what the bus asks about (menus, windows) lives on the main thread, so
// every call into the bus happens there; a helper thread only waits for the
// descriptor and hands each wake-up to the main queue, waiting in turn until
// the main queue has read what came.
class MainQueueBus {
 public:
  // Takes the reference to `bus`.
  explicit MainQueueBus(sd_bus* bus);
  ~MainQueueBus();
  MainQueueBus(const MainQueueBus&) = delete;
  MainQueueBus& operator=(const MainQueueBus&) = delete;

  sd_bus* get() const;
  // After the main thread queued something to send: let the waiting thread
  // watch for writing too.
  void kick();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessora::desktop
