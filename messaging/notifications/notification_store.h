#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messaging/notifications/notification_model.h"

namespace vessora {

class CoreDataCoordinator;
namespace dispatch {
class Queue;
}

// A user's provider messages in the shared object store, with their read
// mark. Records are only ever added and marked, never deleted. Called on
// the main queue; new records are written off it, one save after another in
// the order asked, and whatever reads or marks afterwards waits for them.
class NotificationStore {
 public:
  struct Loaded {
    // In store order; they keep only user, subject, body and sending time.
    std::vector<NotificationModel> models;
    bool hasUnread = false;
  };

  // Every store of the process writes on one queue, so a store made later
  // reads what an earlier one was asked to write.
  explicit NotificationStore(std::shared_ptr<CoreDataCoordinator> coordinator);
  // Writes on `writes`, a serial queue.
  NotificationStore(std::shared_ptr<CoreDataCoordinator> coordinator, std::shared_ptr<dispatch::Queue> writes);

  // A failed fetch counts as no records.
  Loaded load(const std::string& username) const;
  // Adds each model as an unread record, then saves the store (also when
  // there is nothing to add). Returns before the records are written.
  void save(const std::vector<NotificationModel>& models) const;
  void markAllRead(const std::string& username) const;

 private:
  // Until the saves asked for so far are in the main context.
  void awaitWrites() const;

  std::shared_ptr<CoreDataCoordinator> coordinator_;
  std::shared_ptr<dispatch::Queue> writes_;
};

}  // namespace vessora
