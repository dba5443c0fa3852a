/*
 * Delivers each posted notification to the observers that match it. A post collects them under the
 * mutex and calls or queues them after letting it go, so a handler may itself post, add or remove
 * observers. Shared ownership keeps an observer alive while a delivery still refers to it, and its
 * removed flag tells that delivery to skip the handler.
 */
#include "platform/dispatch/notification_center.h"

#include <algorithm>
#include <atomic>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::dispatch {

// Once in the list, only `removed` changes, which is why the other fields are read without the
// lock during delivery.
struct NotificationCenter::Observer {
  std::uint64_t id;
  std::string name;
  const void* object;
  std::weak_ptr<Queue> queue;
  // Tells an observer that never had a queue from one whose queue is gone; the latter is skipped,
  // not called on the posting thread.
  bool hasQueue;
  Handler handler;
  std::atomic<bool> removed{false};

  bool matches(std::string_view postedName, const void* poster) const {
    // A poster without an object matches only observers that named none.
    return (name.empty() || name == postedName) && (object == nullptr || object == poster);
  }
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* instance = new NotificationCenter;
  return *instance;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Queue* queue,
                                                          Handler handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->object = object;
  observer->hasQueue = queue != nullptr;
  if (queue) observer->queue = queue->weak_from_this();
  observer->handler = std::move(handler);
  MutexLock lock(mutex_);
  observer->id = nextId_++;
  observers_.push_back(observer);
  return Token(observer->id);
}

void NotificationCenter::removeObserver(Token& token) {
  // Outlives the lock, so a handler's captures are not destroyed while the mutex is held.
  std::shared_ptr<Observer> removed;
  {
    MutexLock lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const auto& o) { return o->id == token.id_; });
    if (it != observers_.end()) {
      removed = *it;
      observers_.erase(it);
    }
  }
  if (removed) removed->removed = true;
  // Ids start at 1, so removing with the reset token finds nothing.
  token = Token();
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object, UserInfo userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

bool NotificationCenter::isObserved(std::string_view name, const void* object) {
  MutexLock lock(mutex_);
  return std::any_of(observers_.begin(), observers_.end(),
                     [&](const auto& observer) { return observer->matches(name, object); });
}

void NotificationCenter::post(Notification notification) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    MutexLock lock(mutex_);
    for (const auto& observer : observers_) {
      if (observer->matches(notification.name, notification.object.get())) matching.push_back(observer);
    }
  }
  // One copy serves all deliveries and keeps the posting object alive until the last queued one is
  // done.
  auto shared = std::make_shared<const Notification>(std::move(notification));
  for (const auto& observer : matching) {
    if (!observer->hasQueue) {
      // An earlier handler in this loop may have removed this observer.
      if (!observer->removed) observer->handler(*shared);
      continue;
    }
    if (auto queue = observer->queue.lock()) {
      queue->async([observer, shared] {
        if (!observer->removed) observer->handler(*shared);
      });
    }
  }
}

}  // namespace vessora::dispatch
