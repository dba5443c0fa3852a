#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/thread_annotations.h"

namespace vessora::dispatch {

class Queue;

using UserInfo = std::map<std::string, std::any>;

struct Notification {
  std::string name;
  // The posting object; observers that named an object receive only
  // notifications whose object is that same object (identity, not equality).
  std::shared_ptr<void> object;
  UserInfo userInfo;
};

// In-process notification centre. An observer with a queue is called there
// asynchronously; one without is called synchronously on the posting thread.
class NotificationCenter {
 public:
  class Token {
   public:
    Token() = default;
    explicit operator bool() const { return id_ != 0; }

   private:
    friend class NotificationCenter;
    explicit Token(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
  };
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // An empty name observes every name; a null object every object.
  Token addObserver(std::string name, const void* object, Queue* queue, Handler handler);
  // After removal the handler is never called again, not even for
  // notifications already on their way to its queue.
  void removeObserver(Token& token);

  void post(Notification notification);
  void post(std::string name, std::shared_ptr<void> object = nullptr, UserInfo userInfo = {});
  // Whether a notification of `name` from `object` would reach anyone now,
  // for a poster whose notice is costly to make.
  bool isObserved(std::string_view name, const void* object);

 private:
  struct Observer;

  Mutex mutex_;
  std::vector<std::shared_ptr<Observer>> observers_ VESSORA_GUARDED_BY(mutex_);
  std::uint64_t nextId_ VESSORA_GUARDED_BY(mutex_) = 1;
};

}  // namespace vessora::dispatch
