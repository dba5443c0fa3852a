#pragma once

#include <memory>

#include "app/window/app_window.h"
#include "platform/appkit/types.h"
#include "platform/appkit/window_controller.h"

namespace vessora {

class UserSettings;

// The undocked style: the interface in a free borderless window placed
// under the status item and dragged by its header.
class ApplicationWindowController : public appkit::WindowController, public AppWindow {
 public:
  // How far below the anchor the window's top edge goes.
  static constexpr double anchorDrop = 30.0;

  using appkit::WindowController::WindowController;

  // With a fresh stack showing the placeholder screen.
  static std::shared_ptr<ApplicationWindowController> make(double width, double height);
  // Adopting the content of the other style.
  static std::shared_ptr<ApplicationWindowController> make(ViewControllerPtr controller, double width,
                                                           double height);

  std::shared_ptr<ViewControllersStackManager> stackManager() const override { return stackManager_; }
  ViewControllerPtr controller() const override { return controller_; }
  void setController(ViewControllerPtr controller) override { controller_ = std::move(controller); }

  // Centres the window under `anchor` (screen points), its top edge
  // `anchorDrop` below, then shows it. A window the user has in front as
  // the key window stays where it is, and so does one told to keep its
  // position.
  void show(const std::shared_ptr<appkit::Object>& sender, appkit::Point anchor, bool keepPosition);

  // Stores and announces the undocked style, unless the settings hold it
  // already.
  void markUndocked(UserSettings& settings);

 private:
  ViewControllerPtr controller_;
  std::shared_ptr<ViewControllersStackManager> stackManager_;
};

}  // namespace vessora
