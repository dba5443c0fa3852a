#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora::testing {

// A stack that only keeps its screens, a blank root at the bottom, for tests
// that look at what was pushed and popped without showing anything.
class PlainStack final : public ViewControllersStackManager {
 public:
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers; }
  void push(const ViewControllerPtr& controller, bool) override { controllers.push_back(controller); }
  void popViewController(bool) override {
    if (controllers.size() > 1) controllers.pop_back();
  }
  void popToRootViewController(bool) override { controllers.resize(std::min<std::size_t>(controllers.size(), 1)); }
  std::vector<ViewControllerPtr> controllers{appkit::make<appkit::ViewController>()};
};

}  // namespace vessora::testing
