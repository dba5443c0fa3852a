/*
 * Two threads take turns here. The waiter polls the bus descriptor and an eventfd, takes the turn
 * for the main thread by setting mainReading, and queues process; process drains the bus, and
 * settle stores what the next poll needs and gives the turn back. The mutex guards the flags and
 * the poll settings, while the waiter itself makes no sd-bus call. The destructor has to stop and
 * join the waiter before it closes the bus.
 */
#include "platform/desktop/main_queue_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::desktop {

struct MainQueueBus::State : std::enable_shared_from_this<MainQueueBus::State> {
  sd_bus* bus = nullptr;
  Descriptor wake;
  std::thread waiter;
  Mutex mutex;
  ConditionVariable turn;
  bool mainReading VESSORA_GUARDED_BY(mutex) = false;
  bool stopping VESSORA_GUARDED_BY(mutex) = false;
  short events VESSORA_GUARDED_BY(mutex) = POLLIN;
  int timeoutMs VESSORA_GUARDED_BY(mutex) = -1;

  // Main thread: reads and dispatches all that came, then tells the waiter
  // what to watch for next.
  void process() {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    settle();
  }

  void settle() {
    const int wanted = sd_bus_get_events(bus);
    std::uint64_t usec = 0;
    const int timed = sd_bus_get_timeout(bus, &usec);
    MutexLock lock(mutex);
    events = static_cast<short>(wanted < 0 ? 0 : wanted);
    timeoutMs = -1;
    if (timed > 0 && usec != UINT64_MAX) {
      // sd-bus gives the deadline on the monotonic clock, in microseconds.
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
      // Rounded up, so that poll does not end before the deadline: 1500 microseconds left give 2
      // ms. A deadline already past gives 0, and poll returns at once.
      timeoutMs = usec > now ? static_cast<int>((usec - now + 999) / 1000) : 0;
    }
    mainReading = false;
    turn.notifyAll();
  }

  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
  }

  void wait(int fd) {
    for (;;) {
      short watch = 0;
      int timeout = -1;
      {
        MutexLock lock(mutex);
        // Stopping must end this wait too: a main thread that is joining the waiter cannot run the
        // process that would give the turn back.
        turn.wait(mutex, [&]() VESSORA_REQUIRES(mutex) { return !mainReading || stopping; });
        if (stopping) return;
        watch = events;
        timeout = timeoutMs;
      }
      pollfd fds[2] = {{fd, watch, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake.get(), &count, sizeof count);
      }
      MutexLock lock(mutex);
      if (stopping) return;
      // The descriptor stays readable until the main thread reads it; without the turn this loop
      // would queue process again and again.
      mainReading = true;
      dispatch::Queue::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->process();
      });
    }
  }
};

MainQueueBus::MainQueueBus(sd_bus* bus) : state_(std::make_shared<State>()) {
  state_->bus = bus;
  state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Before the thread starts, so its first poll has the bus's real events and timeout.
  state_->settle();
  const int fd = sd_bus_get_fd(bus);
  state_->waiter = std::thread([raw = state_.get(), fd] { raw->wait(fd); });
}

MainQueueBus::~MainQueueBus() {
  {
    MutexLock lock(state_->mutex);
    state_->stopping = true;
    state_->turn.notifyAll();
  }
  state_->poke();
  state_->waiter.join();
  sd_bus_flush_close_unref(state_->bus);
}

sd_bus* MainQueueBus::get() const { return state_->bus; }

void MainQueueBus::kick() {
  {
    MutexLock lock(state_->mutex);
    if (state_->mainReading) return;  // settles when the main queue is done
  }
  // Output that is still queued adds POLLOUT to the events; the poke ends the poll that runs with
  // the old ones.
  state_->settle();
  state_->poke();
}

}  // namespace vessora::desktop
