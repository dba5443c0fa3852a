#include "platform/notify/recording_notification_center.h"

#include <algorithm>

namespace vessora::notify {

void RecordingNotificationCenter::add(const UserNotificationRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  auto same = std::ranges::find(shown_, request.identifier, &UserNotificationRequest::identifier);
  if (same != shown_.end()) {
    *same = request;
  } else {
    shown_.push_back(request);
  }
}

std::vector<UserNotificationRequest> RecordingNotificationCenter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<UserNotificationRequest> RecordingNotificationCenter::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace vessora::notify
