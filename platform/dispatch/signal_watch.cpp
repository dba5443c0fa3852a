/*
 * Blocks the given signals in the calling thread, then leaves a detached thread collecting them
 * with `sigwait` and passing each one to the main queue.
 */
#include "platform/dispatch/signal_watch.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

void stopMainRunLoopOnSignals(std::initializer_list<int> signals, std::function<void(int)> onSignal) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals) sigaddset(&set, signal);
  // Before the thread starts, since it inherits this mask and `sigwait` needs its signals blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0) continue;
      Queue::main().async([onSignal, received] {
        if (onSignal) onSignal(received);
        MainRunLoop::stop();
      });
    }
  }).detach();
}

}  // namespace vessora::dispatch
