#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async/emitter.h"
#include "messaging/notifications/notification_interactor.h"
#include "messaging/notifications/notification_local.h"

namespace vessora {

class CustomerModuleInput;

// What the main screen holds of the notification module.
class NotificationModuleInput {
 public:
  virtual ~NotificationModuleInput() = default;
  // The interactor's emitter itself, for the header's unread mark; fires on
  // the main queue.
  virtual Emitter<bool>& hasUnreadEmitter() = 0;
};

// The coordinator of the notification module, as its presenter sees it.
class NotificationModuleOutput {
 public:
  virtual ~NotificationModuleOutput() = default;
  // Carries local notices; keeps the last list for late subscribers. Fires
  // on the main queue.
  virtual Emitter<std::vector<NotificationLocal>>& scheduler() = 0;
  // Whether the list screen is on the navigation stack.
  virtual bool isListShown() const = 0;
  // Has the list screen, on the stack or off it, update its rows from the
  // presenter; it marks nothing read by itself.
  virtual void reloadList() = 0;
  virtual void closeList() = 0;
};

// One row of the list screen.
struct NotificationCellModel {
  std::string title;
  dispatch::Date sentDate;
  std::string body;
};

// The list screen's questions.
class NotificationControllerOutput {
 public:
  virtual ~NotificationControllerOutput() = default;
  virtual std::size_t numberOfNotifications() const = 0;
  virtual std::optional<NotificationCellModel> cellModel(std::ptrdiff_t index) const = 0;
  virtual bool hasNotifications() const = 0;
  // The list came on screen: what it shows counts as read.
  virtual void listDidAppear() = 0;
  virtual void markAllRead() = 0;
  virtual void closeList() = 0;
};

// Turns arriving messages into local notices, keeps the list screen in step
// and marks messages read only while the user can see them. Main queue only.
class NotificationPresenter final : public NotificationModuleInput,
                                    public NotificationControllerOutput,
                                    public std::enable_shared_from_this<NotificationPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static std::shared_ptr<NotificationPresenter> make(std::shared_ptr<NotificationInteractorInput> interactor,
                                                     std::shared_ptr<CustomerModuleInput> customerModule,
                                                     std::weak_ptr<NotificationModuleOutput> output);
  NotificationPresenter(Private, std::shared_ptr<NotificationInteractorInput> interactor,
                        std::shared_ptr<CustomerModuleInput> customerModule,
                        std::weak_ptr<NotificationModuleOutput> output);

  static NotificationLocal localNotice(const NotificationModel& model);

  Emitter<bool>& hasUnreadEmitter() override { return interactor_->hasUnreadEmitter(); }

  std::size_t numberOfNotifications() const override { return interactor_->notifications().size(); }
  std::optional<NotificationCellModel> cellModel(std::ptrdiff_t index) const override;
  bool hasNotifications() const override { return !interactor_->notifications().empty(); }
  void listDidAppear() override;
  void markAllRead() override { interactor_->markAllRead(); }
  void closeList() override;

 private:
  void bindInteractor();
  void serviceReceivingChanged(bool receiving);
  void notificationsChanged();
  void schedule(const std::vector<NotificationModel>& models);

  std::weak_ptr<NotificationModuleOutput> output_;
  const std::shared_ptr<NotificationInteractorInput> interactor_;
  const std::shared_ptr<CustomerModuleInput> customerModule_;
};

}  // namespace vessora
