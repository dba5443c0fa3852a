#pragma once

#include <memory>

#include "app/window/app_window.h"
#include "platform/appkit/popover.h"

namespace vessora {

class UserSettings;

// The docked style: the interface in a popover under the status item.
class ApplicationPopover : public appkit::Popover, public AppWindow {
 public:
  // With a fresh stack showing the placeholder screen.
  static std::shared_ptr<ApplicationPopover> make(double width, double height);
  // Adopting the content of the other style.
  static std::shared_ptr<ApplicationPopover> make(ViewControllerPtr controller, double width, double height);

  std::shared_ptr<ViewControllersStackManager> stackManager() const override { return stackManager_; }
  ViewControllerPtr controller() const override { return controller_; }
  void setController(ViewControllerPtr controller) override { controller_ = std::move(controller); }

  void show(appkit::Rect rect, const std::shared_ptr<appkit::View>& view, appkit::RectEdge preferredEdge) override;

  // Stores and announces the docked style, unless the settings hold it
  // already (the interface pane stores it before it posts the route).
  void markDocked(UserSettings& settings);

 private:
  ViewControllerPtr controller_;
  std::shared_ptr<ViewControllersStackManager> stackManager_;
};

}  // namespace vessora
