/*
 * Moves the bar's stack of headers, either with a transition handed in by the caller or with one
 * built here. The methods that take a flag choose the destination and the transition, then go
 * through the push and pop that take a transition pointer, where null means no animation. The
 * controllers and the bar's view are kept in one ViewControllerStack.
 */
#include "ui/navigation/navigation_bar_controller.h"

#include <algorithm>

namespace vessora {

NavigationBarController::NavigationBarController(std::vector<ViewControllerPtr> viewControllers,
                                                 std::weak_ptr<appkit::View> contentView) {
  stack_->controllers = std::move(viewControllers);
  stack_->contentView = std::move(contentView);
}

void NavigationBarController::push(const ViewControllerPtr& controller, bool animated) {
  const auto transition = barPushTransition(stack_->contentView);
  push(controller, animated ? &transition : nullptr);
}

void NavigationBarController::popViewController(bool animated) {
  const auto& controllers = stack_->controllers;
  // The root has nothing below it to show, so it stays.
  if (controllers.size() < 2) return;
  const auto transition = barPopTransition(stack_->contentView);
  pop(controllers[controllers.size() - 2], animated ? &transition : nullptr);
}

void NavigationBarController::popToRootViewController(bool animated) {
  const auto& controllers = stack_->controllers;
  if (controllers.empty() || controllers.back() == controllers.front()) return;
  const auto transition = barPopTransition(stack_->contentView);
  pop(controllers.front(), animated ? &transition : nullptr);
}

void NavigationBarController::push(const ViewControllerPtr& controller, const StackTransition* transition) {
  if (stack_->contains(controller)) return;
  stack_->controllers.push_back(controller);
  stack_->showPushed(controller, transition != nullptr);
  if (transition) stack_->animatePush(*transition, {});
}

void NavigationBarController::pop(const ViewControllerPtr& destination, const StackTransition* transition) {
  if (!stack_->canPopTo(destination)) return;
  // The position counts from the root: in [a, b, c], a pop to a gives 0 and to b gives 1.
  const auto index = static_cast<size_t>(std::ranges::find(stack_->controllers, destination) - stack_->controllers.begin());
  stack_->showPopDestination(destination);
  stack_->finishPop(destination, index, transition, {});
}

}  // namespace vessora
