#pragma once

#include <utility>
#include <vector>

#include "messaging/notifications/notification_interactor.h"

namespace vessora::testing {

// The notification module's interactor as the screens see it: its emitters
// and list set by hand, its read marks counted.
class FakeNotificationInteractor final : public NotificationInteractorInput {
 public:
  Emitter<bool>& hasUnreadEmitter() override { return unread; }
  Emitter<bool>& serviceReceiving() override { return receiving; }
  Emitter<std::vector<NotificationModel>>& localNotificationsEmitter() override { return local; }
  Emitter<std::vector<NotificationModel>>& notificationsEmitter() override { return all; }
  const std::vector<NotificationModel>& notifications() const override { return list; }
  void markAllRead() override { ++markedRead; }

  void publish(std::vector<NotificationModel> models) {
    list = std::move(models);
    all.emit(list);
  }

  Emitter<bool> unread, receiving;
  Emitter<std::vector<NotificationModel>> local, all;
  std::vector<NotificationModel> list;
  int markedRead = 0;
};

}  // namespace vessora::testing
