/*
 * Keeps pending performs in one map shared by all threads, while the work scheduled on the main
 * queue carries just an id. Removing the entry settles what becomes of a request: the scheduled
 * work takes it and runs it, a cancel or a change of clock discards it. Scheduled work that finds
 * its entry gone does nothing.
 */
#include "platform/dispatch/delayed_perform.h"

#include <cstdint>
#include <map>
#include <optional>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/delayed_perform_registry.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::dispatch {
namespace {

struct Request {
  std::shared_ptr<void> target;
  std::string action;
  Work work;
};

// Pending requests live here rather than in the scheduled work, so that a
// cancelled request releases its target at once.
struct Registry {
  Mutex mutex;
  std::map<std::uint64_t, Request> requests VESSORA_GUARDED_BY(mutex);
  std::uint64_t nextId VESSORA_GUARDED_BY(mutex) = 1;

  std::optional<Request> take(std::uint64_t id) {
    MutexLock lock(mutex);
    // Extracting under the lock means a request can be taken once, and the caller runs it with the
    // mutex free.
    auto node = requests.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

void performAfterDelay(std::shared_ptr<void> target, std::string action, Duration delay, Work work) {
  std::uint64_t id;
  {
    MutexLock lock(registry().mutex);
    id = registry().nextId++;
    // Stored before the work is scheduled, so even a zero delay finds its entry.
    registry().requests.emplace(id, Request{std::move(target), std::move(action), std::move(work)});
  }
  Queue::main().asyncAfter(delay, [id] {
    if (auto request = registry().take(id)) request->work();
  });
}

void cancelPreviousPerformRequests(const void* target, std::string_view action) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Declared before the lock and so destroyed after it: targets and closures are released with the
  // mutex free, and their destructors may use the registry.
  std::map<std::uint64_t, Request> cancelled;
  MutexLock lock(registry().mutex);
  for (auto it = registry().requests.begin(); it != registry().requests.end();) {
    const Request& request = it->second;
    if (request.target.get() == target && (action.empty() || request.action == action)) {
      // The iterator steps on before its node leaves the map.
      cancelled.insert(registry().requests.extract(it++));
    } else {
      ++it;
    }
  }
}

namespace detail {

void dropAllPerformRequests() {
  std::map<std::uint64_t, Request> dropped;
  MutexLock lock(registry().mutex);
  dropped.swap(registry().requests);
}

}  // namespace detail
}  // namespace vessora::dispatch
