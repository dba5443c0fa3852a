#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messaging/notifications/notification_model.h"

namespace vessora {

class CoreDataCoordinator;

// A user's provider messages in the shared object store, with their read
// mark. Records are only ever added and marked, never deleted. Main queue.
class NotificationStore {
 public:
  struct Loaded {
    // In store order; they keep only user, subject, body and sending time.
    std::vector<NotificationModel> models;
    bool hasUnread = false;
  };

  explicit NotificationStore(std::shared_ptr<CoreDataCoordinator> coordinator);

  // A failed fetch counts as no records.
  Loaded load(const std::string& username) const;
  // Adds each model as an unread record, then saves the store (also when
  // there is nothing to add).
  void save(const std::vector<NotificationModel>& models) const;
  void markAllRead(const std::string& username) const;

 private:
  std::shared_ptr<CoreDataCoordinator> coordinator_;
};

}  // namespace vessora
