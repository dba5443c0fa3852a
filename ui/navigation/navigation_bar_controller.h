#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/view.h"
#include "ui/navigation/stack_transition.h"
#include "ui/navigation/view_controller_stack.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

// The navigation bar's own stack of headers, moved in step with the content
// stack so that it stays as deep as it.
class NavigationBarController : public ViewControllersStackManager {
 public:
  NavigationBarController(std::vector<ViewControllerPtr> viewControllers, std::weak_ptr<appkit::View> contentView);

  const std::vector<ViewControllerPtr>& viewControllers() const override { return stack_->controllers; }
  std::shared_ptr<appkit::View> contentView() const { return stack_->contentView.lock(); }

  void push(const ViewControllerPtr& controller, bool animated) override;
  void popViewController(bool animated) override;
  void popToRootViewController(bool animated) override;

  // The content stack drives the bar with its own transition, so both
  // animate exactly together; none means at once.
  void push(const ViewControllerPtr& controller, const StackTransition* transition);
  void pop(const ViewControllerPtr& destination, const StackTransition* transition);

 private:
  std::shared_ptr<ViewControllerStack> stack_ = std::make_shared<ViewControllerStack>();
};

}  // namespace vessora
