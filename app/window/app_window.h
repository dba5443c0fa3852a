#pragma once

#include <memory>

#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

// What the shell needs of the container the interface shows in, whichever
// style it has: the stack screens are pushed on, and the content that moves
// to the other style on dock and undock.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual std::shared_ptr<ViewControllersStackManager> stackManager() const = 0;
  virtual ViewControllerPtr controller() const = 0;
  virtual void setController(ViewControllerPtr controller) = 0;
};

}  // namespace vessora
