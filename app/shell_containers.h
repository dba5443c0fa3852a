#pragma once

#include <memory>

#include "app/window_containers.h"

namespace vessora {

namespace appkit {
class ViewController;
}

class ApplicationPopover;
class ApplicationWindowController;
class TrayIconControllerModule;
class UserSettings;

// The window styles over the real popover, window controller and status
// item.
class ShellContainers final : public WindowContainers {
 public:
  // Exactly one of `popover` and `window` is given: the style of the launch.
  ShellContainers(std::shared_ptr<ApplicationPopover> popover, std::shared_ptr<ApplicationWindowController> window,
                  std::shared_ptr<TrayIconControllerModule> tray, UserSettings& settings);

  const std::shared_ptr<ApplicationPopover>& popover() const { return popover_; }
  const std::shared_ptr<ApplicationWindowController>& window() const { return window_; }

  std::shared_ptr<ViewControllersStackManager> stackManager() const override;
  bool hasPopover() const override { return popover_ != nullptr; }
  bool hasWindow() const override { return window_ != nullptr; }
  bool showPopover() override;
  std::optional<appkit::Point> statusButtonWindowCentre() const override;
  void showWindow(appkit::Point anchor, bool keepPosition) override;
  bool moveContentToWindow() override;
  bool moveContentToPopover() override;
  void markUndocked() override;
  void markDocked() override;
  void setPopoverPinned(bool pinned) override;
  bool isPopoverPinned() const override;

 private:
  std::shared_ptr<ApplicationPopover> popover_;
  std::shared_ptr<ApplicationWindowController> window_;
  std::shared_ptr<TrayIconControllerModule> tray_;
  UserSettings& settings_;
  // The content the first container made; it moves between the styles.
  std::shared_ptr<appkit::ViewController> content_;
};

}  // namespace vessora
