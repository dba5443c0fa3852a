#pragma once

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
class VPNConnectionState;
class VPNSession;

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
  // `session` is the process's session: its account half publishes the
  // signed-in record, its VPN half the connection states. Without a
  // session nothing is observed and the service never starts; without a
  // store nothing is loaded or saved.
  static std::shared_ptr<NotificationInteractor> make(std::shared_ptr<VPNSession> session, NotificationFilter filter,
                                                      std::shared_ptr<CoreDataCoordinator> coordinator,
                                                      std::shared_ptr<PalinorService> service);
  NotificationInteractor(Private, std::shared_ptr<VPNSession> session, NotificationFilter filter,
                         std::shared_ptr<CoreDataCoordinator> coordinator, std::shared_ptr<PalinorService> service);

  Emitter<bool>& hasUnreadEmitter() override { return hasUnreadEmitter_; }
  Emitter<bool>& serviceReceiving() override { return serviceReceiving_; }
  Emitter<std::vector<NotificationModel>>& localNotificationsEmitter() override { return localNotificationsEmitter_; }
  Emitter<std::vector<NotificationModel>>& notificationsEmitter() override { return notificationsEmitter_; }
  const std::vector<NotificationModel>& notifications() const override { return notifications_; }
  void markAllRead() override;

 private:
  void observe();
  void sessionChanged(const std::optional<SessionRecord>& record);
  // Going connected or disconnected hands the current credentials to the
  // service again.
  void vpnStateChanged(const VPNConnectionState& state);
  void received(const std::vector<VessoraNotification>& messages);

  const std::shared_ptr<PalinorService> service_;
  NotificationFilter filter_;
  std::optional<NotificationStore> store_;
  std::weak_ptr<VPNSession> session_;
  // The last of connected and disconnected that made us act: a record of
  // what this interactor did, not a copy of the connection state, which the
  // session holds (an `error` or a repeat in between leaves it as it is).
  bool currentlyConnected_ = false;
  Emitter<bool> hasUnreadEmitter_;
  Emitter<bool> serviceReceiving_;
  Emitter<std::vector<NotificationModel>> localNotificationsEmitter_;
  Emitter<std::vector<NotificationModel>> notificationsEmitter_;
  std::vector<NotificationModel> notifications_;
  std::optional<std::string> username_;
};

}  // namespace vessora
