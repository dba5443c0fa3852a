#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/appkit/window.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora::testing {

// A stack that shows its top screen in a window of its own, so the screens'
// appear hooks run as they do on screen.
class WindowedStack final : public ViewControllersStackManager {
 public:
  WindowedStack() : window_(appkit::make<appkit::Window>(appkit::Rect{0, 0, 320, 480}, appkit::style::titled)) {
    window_->makeKeyAndOrderFront();
  }
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers_; }
  void push(const ViewControllerPtr& controller, bool) override {
    if (std::find(controllers_.begin(), controllers_.end(), controller) != controllers_.end()) return;
    controllers_.push_back(controller);
    show();
  }
  void popViewController(bool) override {
    if (controllers_.size() < 2) return;
    controllers_.pop_back();
    show();
  }
  void popToRootViewController(bool) override {
    if (controllers_.size() < 2) return;
    controllers_.resize(1);
    show();
  }

 private:
  void show() {
    for (const auto& sub : std::vector(window_->contentView()->subviews())) sub->removeFromSuperview();
    window_->contentView()->addSubview(controllers_.back()->view());
  }
  std::shared_ptr<appkit::Window> window_;
  std::vector<ViewControllerPtr> controllers_;
};

}  // namespace vessora::testing
