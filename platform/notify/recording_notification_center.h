#pragma once

#include <mutex>
#include <vector>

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
  mutable std::mutex mutex_;
  std::vector<UserNotificationRequest> requests_;
  std::vector<UserNotificationRequest> shown_;
};

}  // namespace vessora::notify
