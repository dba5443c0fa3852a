#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "messaging/notifications/notification_presenter.h"
#include "messaging/notifications/screens/notification_module_builder.h"
#include "ui/navigation/view_controllers_stack_manager.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

namespace notify {
class UserNotificationCenter;
}

class NotificationController;

// Answers the bell's route by pushing the message list, pops it again, and
// owns the scheduler on which local notices travel to the desktop and the
// main screen's banner. Made once at launch. Main thread only.
class NotificationCoordinator final : public CoordinatorProtocol,
                                      public NotificationModuleOutput,
                                      public std::enable_shared_from_this<NotificationCoordinator> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static std::shared_ptr<NotificationCoordinator> make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                       NotificationModuleParts parts,
                                                       std::shared_ptr<notify::UserNotificationCenter> center);
  NotificationCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager,
                          std::shared_ptr<notify::UserNotificationCenter> center);

  const std::shared_ptr<NotificationModuleInput>& module() const { return module_; }
  const std::shared_ptr<NotificationController>& viewController() const { return viewController_; }

  bool canHandle(const Route& route) override { return route.is(Route::Case::notification); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  // The same emitter for every caller; it keeps the last list it carried and
  // fires on the main queue.
  Emitter<std::vector<NotificationLocal>>& scheduler() override;
  bool isListShown() const override;
  void reloadList() override;
  void closeList() override;

 private:
  bool listOnStack(const ViewControllersStackManager& stack) const;

  std::weak_ptr<ViewControllersStackManager> stackManager_;
  std::shared_ptr<NotificationModuleInput> module_;
  std::shared_ptr<NotificationController> viewController_;
  std::shared_ptr<notify::UserNotificationCenter> center_;
  std::unique_ptr<Emitter<std::vector<NotificationLocal>>> scheduler_;
};

}  // namespace vessora
