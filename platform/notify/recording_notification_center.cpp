/*
 * Records requests in memory under one mutex; add() updates the full history and the shown list
 * together, and both readers return copies, so callers hold no reference into guarded data.
 */
#include "platform/notify/recording_notification_center.h"

#include <algorithm>

#include "platform/base/thread_annotations.h"

namespace vessora::notify {

void RecordingNotificationCenter::add(const UserNotificationRequest& request) {
  MutexLock lock(mutex_);
  requests_.push_back(request);
  // A linear search that keeps each identifier's first position.
  auto same = std::ranges::find(shown_, request.identifier, &UserNotificationRequest::identifier);
  if (same != shown_.end()) {
    *same = request;
  } else {
    shown_.push_back(request);
  }
}

std::vector<UserNotificationRequest> RecordingNotificationCenter::requests() const {
  MutexLock lock(mutex_);
  return requests_;
}

std::vector<UserNotificationRequest> RecordingNotificationCenter::shown() const {
  MutexLock lock(mutex_);
  return shown_;
}

}  // namespace vessora::notify
