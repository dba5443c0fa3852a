#pragma once

#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/notify/user_notification_center.h"

namespace vessora::notify {

// Keeps what it is given: every request in order, and what a desktop would
// show after the replacing rule.
class RecordingNotificationCenter final : public UserNotificationCenter {
 public:
  void add(const UserNotificationRequest& request) override;

  std::vector<UserNotificationRequest> requests() const;
  // One per identifier, the latest, in the order identifiers first came.
  std::vector<UserNotificationRequest> shown() const;

 private:
  mutable Mutex mutex_;
  std::vector<UserNotificationRequest> requests_ VESSORA_GUARDED_BY(mutex_);
  std::vector<UserNotificationRequest> shown_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::notify
