/*
 * Feeds the notification emitters from the session, the connection state and the message service.
 * make builds the object and then subscribes it; a session record loads that user's stored list
 * and starts the service, a connection change restarts it, and each received batch is merged into
 * the list, saved, and passed through the filter for system notifications. The subscribed
 * callbacks hold the interactor weakly and return false once it is gone.
 */
#include "messaging/notifications/notification_interactor.h"

#include <algorithm>

#include "account/session.h"
#include "foundation/store/core_data_coordinator.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

std::shared_ptr<NotificationInteractor> NotificationInteractor::make(std::shared_ptr<Session> session,
                                                                     ConnectedSource connected,
                                                                     NotificationFilter filter,
                                                                     std::shared_ptr<CoreDataCoordinator> coordinator,
                                                                     std::shared_ptr<PalinorService> service) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto interactor = std::make_shared<NotificationInteractor>(Private{}, session, std::move(filter),
                                                             std::move(coordinator), std::move(service));
  // Done after construction, because weak_from_this yields nothing inside the constructor. Without
  // a session nothing is subscribed.
  if (session) interactor->observe(connected);
  return interactor;
}

NotificationInteractor::NotificationInteractor(Private, std::shared_ptr<Session> session, NotificationFilter filter,
                                               std::shared_ptr<CoreDataCoordinator> coordinator,
                                               std::shared_ptr<PalinorService> service)
    : service_(std::move(service)), filter_(std::move(filter)), session_(session) {
  if (coordinator) store_.emplace(std::move(coordinator));
  // Nobody listens yet: this only sets the starting value.
  hasUnreadEmitter_.emit(false);
}

void NotificationInteractor::observe(const ConnectedSource& connected) {
  std::weak_ptr<NotificationInteractor> weak = weak_from_this();
  // Must run while the session is alive, since the result is dereferenced at once; make ensures
  // that by holding it during the call.
  auto session = session_.lock();
  session->sessionEmitter().subscribe([weak](const std::optional<SessionRecord>& record) {
    auto self = weak.lock();
    if (!self) return false;
    self->sessionChanged(record);
    return true;
  });
  if (connected) {
    connected([weak, weakSession = session_](bool up) {
      auto self = weak.lock();
      if (!self || weakSession.expired()) return false;
      self->connectedChanged(up);
      return true;
    });
  }
  service_->stateEmitter().subscribe([weak](PalinorService::State state) {
    auto self = weak.lock();
    if (!self) return false;
    self->serviceReceiving_.emit(state == PalinorService::State::receving);
    return true;
  });
  service_->notificationsEmitter().subscribe([weak](const std::vector<VessoraNotification>& messages) {
    auto self = weak.lock();
    if (!self) return false;
    self->received(messages);
    return true;
  });
}

void NotificationInteractor::sessionChanged(const std::optional<SessionRecord>& record) {
  if (!record) {
    service_->stop();
    return;
  }
  username_ = record->username;
  // Cleared first, so that without a store a new user does not inherit the previous list.
  notifications_.clear();
  if (store_) {
    auto loaded = store_->load(record->username);
    notifications_ = std::move(loaded.models);
    hasUnreadEmitter_.emit(loaded.hasUnread);
  }
  notificationsEmitter_.emit(notifications_);
  service_->start(record->token, record->username);
}

void NotificationInteractor::connectedChanged(bool connected) {
  // A repeated report of the same state must not restart the service.
  if (connected == currentlyConnected_) return;
  currentlyConnected_ = connected;
  auto session = session_.lock();
  auto record = session ? session->currentRecord() : std::nullopt;
  if (!record) {
    service_->stop();
    return;
  }
  service_->restart(record->token, record->username);
}

void NotificationInteractor::received(const std::vector<VessoraNotification>& messages) {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::vector<NotificationModel> models;
  const auto now = dispatch::date();
  for (const auto& message : messages) models.push_back(NotificationModel::make(message, now));

  auto fresh = newNotifications(notifications_, models);
  // Models without a creation time compare with nothing, which no standard
  // sort allows; moving each one left past those it comes before does.
  for (std::size_t i = 1; i < fresh.size(); ++i) {
    for (std::size_t j = i; j > 0 && comesBefore(fresh[j], fresh[j - 1]); --j) std::swap(fresh[j], fresh[j - 1]);
  }
  // Models without a subject stay out of the list, the store and the unread flag, but remain in
  // `models`, which the filter sees.
  std::erase_if(fresh, [](const NotificationModel& model) { return model.subject.empty(); });

  // A batch can raise the flag but not lower it: an earlier true survives an empty batch, until
  // markAllRead or a newly loaded user resets it.
  hasUnreadEmitter_.emit(hasUnreadEmitter_.value().value_or(false) || !fresh.empty());
  if (store_) store_->save(fresh);
  // Appended as a block, so the sorting holds within a batch and not across the whole list.
  notifications_.insert(notifications_.end(), fresh.begin(), fresh.end());
  notificationsEmitter_.emit(notifications_);

  // Takes the whole batch and not just `fresh`, so the filter decides by slug and expiry what is
  // raised.
  auto raised = filter_.filter(models);
  if (!raised.empty()) localNotificationsEmitter_.emit(raised);
}

void NotificationInteractor::markAllRead() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!store_ || !username_) return;
  store_->markAllRead(*username_);
  hasUnreadEmitter_.emit(false);
}

}  // namespace vessora
