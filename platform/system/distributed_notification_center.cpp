/*
 * Sends and receives notifications without a payload as D-Bus signals on the user's bus. The
 * object becomes the signal's path and the name its member, both checked before the bus is
 * touched. One connection serves both directions: callers post and add matches under the mutex,
 * and a reader thread takes the same mutex to dispatch, but not while it sleeps in poll. A
 * matching signal hands its handler to the main queue instead of calling it on the reader thread.
 * An eventfd rouses the reader for a new observer and for shutdown.
 */
#include "platform/system/distributed_notification_center.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <list>
#include <optional>
#include <thread>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::system {

namespace {

constexpr const char* kInterface = "io.vessora.DistributedNotification";

// The cast matters: isalnum is undefined for a negative char other than EOF.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Follows D-Bus's rules for member names, which allow no dots, unlike the object.
bool isValidName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && !std::isdigit(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(), isWordCharacter);
}

// "io.vessora.main" becomes "/io/vessora/main".
std::optional<std::string> objectPath(const std::string& object) {
  // A dot at either end or a doubled one would leave an empty path element, which D-Bus forbids:
  // "a..b" would become "/a//b".
  if (object.empty() || object.front() == '.' || object.back() == '.' || object.find("..") != std::string::npos ||
      !std::all_of(object.begin(), object.end(), [](char c) { return isWordCharacter(c) || c == '.'; })) {
    return std::nullopt;
  }
  std::string path = "/" + object;
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

}  // namespace

std::string describe(DistributedNotificationError error) {
  switch (error) {
    case DistributedNotificationError::noSessionBus:
      return "no D-Bus session bus: distributed notifications cannot reach other programs";
    case DistributedNotificationError::invalidNotification:
      return "the notification's name or object cannot travel on the bus";
    case DistributedNotificationError::busFailure:
      return "the session bus refused the request";
  }
  return "distributed notification error";
}

// sd-bus is not thread-safe: the bus is touched only under `mutex`, by the
// caller's thread for posting and matching and by `reader` for dispatching.
struct DistributedNotificationCenter::State {
  sd_bus* bus = nullptr;
  Mutex mutex;
  Descriptor wake;
  // Atomic because the reader tests it without holding the mutex.
  std::atomic<bool> stopping = false;
  std::thread reader;
  // Stable addresses: each one is the user data of its match.
  std::list<std::function<void()>> handlers VESSORA_GUARDED_BY(mutex);
  std::list<sd_bus_slot*> slots VESSORA_GUARDED_BY(mutex);

  // No reader runs by now, as it was joined or never started, so no lock is needed.
  ~State() {
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // An eventfd takes eight-byte writes and adds them up, so several wake-ups before the next read
  // merge into one.
  void wakeReader() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
  }

  // A request made on the caller's thread may have read incoming messages
  // into sd-bus's queue, where poll cannot see them; the wake-up makes the
  // reader process them.
  void read() {
    while (!stopping) {
      pollfd fds[2] = {{sd_bus_get_fd(bus), 0, 0}, {wake.get(), POLLIN, 0}};
      {
        MutexLock lock(mutex);
        // One call handles at most one message, so this drains the queue. Match callbacks run in
        // here with the mutex held; one that called post or addObserver would deadlock.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        // Asked after processing, since unsent output changes what poll must wait for.
        const int events = sd_bus_get_events(bus);
        if (events < 0) return;
        fds[0].events = static_cast<short>(events);
      }
      // Polls with the mutex free, or callers could not post while the bus is quiet.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        // Reading resets the counter; otherwise each later poll would return at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake.get(), &count, sizeof count);
      }
    }
  }
};

Result<std::shared_ptr<DistributedNotificationCenter>> DistributedNotificationCenter::connectToSessionBus() {
  auto state = std::make_shared<State>();
  if (sd_bus_open_user(&state->bus) < 0) {
    state->bus = nullptr;
    return DistributedNotificationError::noSessionBus;
  }
  state->wake.reset(::eventfd(0, EFD_CLOEXEC));
  if (!state->wake.valid()) return DistributedNotificationError::busFailure;
  // The bare pointer is valid because the destructor joins the thread before it lets go of the
  // state.
  state->reader = std::thread([raw = state.get()] { raw->read(); });
  return std::shared_ptr<DistributedNotificationCenter>(new DistributedNotificationCenter(std::move(state)));
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
  // The flag is set before the wake-up, so the roused reader finds it and leaves its loop;
  // otherwise it could go back to sleep and the join would hang.
  state_->stopping = true;
  state_->wakeReader();
  state_->reader.join();
}

Result<Void> DistributedNotificationCenter::post(const DistributedNotification& notification) {
  const auto path = objectPath(notification.object);
  if (!path || !isValidName(notification.name)) return DistributedNotificationError::invalidNotification;
  MutexLock lock(state_->mutex);
  // The flush sends the signal now, as the reader may be asleep in a poll that does not watch for
  // writing.
  if (sd_bus_emit_signal(state_->bus, path->c_str(), kInterface, notification.name.c_str(), nullptr) < 0 ||
      sd_bus_flush(state_->bus) < 0) {
    return DistributedNotificationError::busFailure;
  }
  return Void{};
}

Result<Void> DistributedNotificationCenter::addObserver(const DistributedNotification& notification,
                                                        std::function<void()> handler) {
  const auto path = objectPath(notification.object);
  if (!path || !isValidName(notification.name)) return DistributedNotificationError::invalidNotification;
  {
    MutexLock lock(state_->mutex);
    // Stored before the match is made, because the match keeps its address; a refused match takes
    // it out again.
    auto& stored = state_->handlers.emplace_back(std::move(handler));
    sd_bus_slot* slot = nullptr;
    // Returning 0 lets further matches see the same message, so several observers of one
    // notification are all served.
    const auto onSignal = [](sd_bus_message*, void* userData, sd_bus_error*) {
      dispatch::Queue::main().async(*static_cast<std::function<void()>*>(userData));
      return 0;
    };
    // Synchronous: the bus daemon has the match before this returns.
    if (sd_bus_match_signal(state_->bus, &slot, nullptr, path->c_str(), kInterface, notification.name.c_str(),
                            onSignal, &stored) < 0) {
      state_->handlers.pop_back();
      return DistributedNotificationError::busFailure;
    }
    state_->slots.push_back(slot);
  }
  state_->wakeReader();
  return Void{};
}

}  // namespace vessora::system
