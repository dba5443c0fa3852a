#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/view_controller.h"

namespace vessora {

using ViewControllerPtr = std::shared_ptr<appkit::ViewController>;

// The stack of screens as the coordinators see it.
class ViewControllersStackManager {
 public:
  virtual ~ViewControllersStackManager() = default;

  // Root first, top last.
  virtual const std::vector<ViewControllerPtr>& viewControllers() const = 0;
  ViewControllerPtr topViewController() const {
    return viewControllers().empty() ? nullptr : viewControllers().back();
  }
  // Nothing when the controller is in the stack already.
  virtual void push(const ViewControllerPtr& controller, bool animated) = 0;
  // Nothing with fewer than two controllers.
  virtual void popViewController(bool animated) = 0;
  // Nothing when the root is the top.
  virtual void popToRootViewController(bool animated) = 0;
};

}  // namespace vessora
