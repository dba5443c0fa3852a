#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/thread_annotations.h"
#include "platform/notify/user_notification_center.h"

struct sd_bus;

namespace vessora::notify {

// Notices through the freedesktop Notifications service on the session bus.
// A request replaces the desktop's earlier notice of the same identifier.
// Calls go out one at a time on a thread of the centre's own, so a slow or
// hung desktop never holds the caller.
class DesktopNotificationCenter final : public UserNotificationCenter {
 public:
  static constexpr const char* applicationName = "VessoraVPN";

  // Null without a session bus.
  static std::shared_ptr<DesktopNotificationCenter> connect();
  ~DesktopNotificationCenter() override;
  DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
  DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

  // Returns at once. A refused or unanswered call is dropped: the desktop
  // decides what shows.
  void add(const UserNotificationRequest& request) override;

 private:
  explicit DesktopNotificationCenter(sd_bus* bus);
  void run();
  void notify(const UserNotificationRequest& request);

  sd_bus* bus_;  // used only by `worker_`; sd-bus is not thread-safe
  Mutex mutex_;
  ConditionVariable wake_;
  std::deque<UserNotificationRequest> pending_ VESSORA_GUARDED_BY(mutex_);
  bool stopping_ VESSORA_GUARDED_BY(mutex_) = false;
  // The desktop's number of the last notice of each identifier; worker only.
  std::map<std::string, std::uint32_t> shownIds_;
  std::thread worker_;
};

}  // namespace vessora::notify
