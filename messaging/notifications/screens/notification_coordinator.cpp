/*
 * Puts the message list on a stack of screens, takes it off again, and passes scheduled notices on
 * to the desktop. The coordinator is also the module's output, so it is made first and then given
 * the presenter and screen built around it. The stack is held weakly: once it is gone, pushing,
 * popping and reloading do nothing and the list counts as not shown.
 */
#include "messaging/notifications/screens/notification_coordinator.h"

#include <algorithm>

#include "messaging/notifications/screens/notification_controller.h"
#include "messaging/notifications/user_notification_presenter.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

std::shared_ptr<NotificationCoordinator> NotificationCoordinator::make(
    std::weak_ptr<ViewControllersStackManager> stackManager, NotificationModuleParts parts,
    std::shared_ptr<notify::UserNotificationCenter> center) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The builder takes the coordinator as a weak output, so a shared owner has to exist before the
  // build; `module_` and `viewController_` are null until it returns.
  auto coordinator = std::make_shared<NotificationCoordinator>(Private{}, std::move(stackManager), std::move(center));
  auto [presenter, controller] = NotificationModuleBuilder::build(std::move(parts), coordinator);
  coordinator->module_ = std::move(presenter);
  coordinator->viewController_ = std::move(controller);
  return coordinator;
}

NotificationCoordinator::NotificationCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager,
                                                 std::shared_ptr<notify::UserNotificationCenter> center)
    : stackManager_(std::move(stackManager)), center_(std::move(center)) {}

bool NotificationCoordinator::listOnStack(const ViewControllersStackManager& stack) const {
  const auto& controllers = stack.viewControllers();
  return std::find(controllers.begin(), controllers.end(), viewController_) != controllers.end();
}

void NotificationCoordinator::navigate(const Route&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto stack = stackManager_.lock();
  // One controller serves every visit, so a list already on the stack, even under another screen,
  // is not pushed a second time.
  if (!stack || !viewController_ || listOnStack(*stack)) return;
  stack->push(viewController_, true);
}

void NotificationCoordinator::finish(bool animated, const std::function<void()>& completion) {
  auto stack = stackManager_.lock();
  // A list that is covered or absent is left alone, and `completion` does not run then.
  if (!stack || !viewController_ || stack->topViewController() != viewController_) return;
  stack->popViewController(animated);
  if (completion) completion();
}

void NotificationCoordinator::closeList() { finish(true, {}); }

bool NotificationCoordinator::isListShown() const {
  // Only the top screen is seen; one pushed over the list hides it.
  auto stack = stackManager_.lock();
  return stack && viewController_ && stack->topViewController() == viewController_;
}

void NotificationCoordinator::reloadList() {
  if (stackManager_.lock() && viewController_) viewController_->reload();
}

Emitter<std::vector<NotificationLocal>>& NotificationCoordinator::scheduler() {
  if (!scheduler_) {
    scheduler_ = std::make_unique<Emitter<std::vector<NotificationLocal>>>();
    // The coordinator owns the emitter, so a strong capture here would keep both alive for good.
    std::weak_ptr<NotificationCoordinator> weak = weak_from_this();
    scheduler_->subscribe([weak](const std::vector<NotificationLocal>& notices) {
      auto self = weak.lock();
      if (!self) return false;
      if (self->center_) UserNotificationPresenter::present(notices, *self->center_);
      return true;
    });
  }
  return *scheduler_;
}

}  // namespace vessora
