#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/session_record.h"
#include "foundation/async/emitter.h"
#include "messaging/notifications/notification_filter.h"
#include "messaging/notifications/notification_model.h"
#include "messaging/notifications/notification_store.h"
#include "messaging/push/palinor_service.h"

namespace vessora {

class CoreDataCoordinator;
class Session;

// Where push hears the tunnel come up (true) and go down (false), the
// states in between untold: subscribes a reaction, called on the main
// queue, that stays while it returns true.
using ConnectedSource = std::function<void(std::function<bool(bool connected)>)>;

// What the notification module reaches of its interactor. Main queue only.
class NotificationInteractorInput {
 public:
  virtual ~NotificationInteractorInput() = default;
  // Each of these fires on the main queue.
  virtual Emitter<bool>& hasUnreadEmitter() = 0;
  virtual Emitter<bool>& serviceReceiving() = 0;
  // Per frame, the messages that are to raise a system notification.
  virtual Emitter<std::vector<NotificationModel>>& localNotificationsEmitter() = 0;
  // The whole list after every change.
  virtual Emitter<std::vector<NotificationModel>>& notificationsEmitter() = 0;
  virtual const std::vector<NotificationModel>& notifications() const = 0;
  virtual void markAllRead() = 0;
};

// Follows the signed-in user and the VPN connection, runs the push service
// for that user, and keeps the user's messages in memory and in the store.
class NotificationInteractor final : public NotificationInteractorInput,
                                     public std::enable_shared_from_this<NotificationInteractor> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // `session` publishes the signed-in record, `connected` the tunnel going
  // up and down. Without a session nothing is observed and the service
  // never starts; without a store nothing is loaded or saved.
  static std::shared_ptr<NotificationInteractor> make(std::shared_ptr<Session> session, ConnectedSource connected,
                                                      NotificationFilter filter,
                                                      std::shared_ptr<CoreDataCoordinator> coordinator,
                                                      std::shared_ptr<PalinorService> service);
  NotificationInteractor(Private, std::shared_ptr<Session> session, NotificationFilter filter,
                         std::shared_ptr<CoreDataCoordinator> coordinator, std::shared_ptr<PalinorService> service);

  Emitter<bool>& hasUnreadEmitter() override { return hasUnreadEmitter_; }
  Emitter<bool>& serviceReceiving() override { return serviceReceiving_; }
  Emitter<std::vector<NotificationModel>>& localNotificationsEmitter() override { return localNotificationsEmitter_; }
  Emitter<std::vector<NotificationModel>>& notificationsEmitter() override { return notificationsEmitter_; }
  const std::vector<NotificationModel>& notifications() const override { return notifications_; }
  void markAllRead() override;

 private:
  void observe(const ConnectedSource& connected);
  void sessionChanged(const std::optional<SessionRecord>& record);
  // Going connected or disconnected hands the current credentials to the
  // service again.
  void connectedChanged(bool connected);
  void received(const std::vector<VessoraNotification>& messages);

  const std::shared_ptr<PalinorService> service_;
  NotificationFilter filter_;
  std::optional<NotificationStore> store_;
  std::weak_ptr<Session> session_;
  // The last of connected and disconnected that made us act: a record of
  // what this interactor did, not a copy of the connection state, which the
  // engine holds (a repeat leaves it as it is).
  bool currentlyConnected_ = false;
  Emitter<bool> hasUnreadEmitter_;
  Emitter<bool> serviceReceiving_;
  Emitter<std::vector<NotificationModel>> localNotificationsEmitter_;
  Emitter<std::vector<NotificationModel>> notificationsEmitter_;
  std::vector<NotificationModel> notifications_;
  std::optional<std::string> username_;
};

}  // namespace vessora
