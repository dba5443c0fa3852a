#pragma once

#include <memory>
#include <vector>

#include "app/window/application_view.h"
#include "app/window/application_window_controller.h"
#include "app/window/test/window_test_support.h"
#include "foundation/support/constants.h"
#include "platform/appkit/view_controller.h"
#include "platform/dispatch/main_queue.h"
#include "ui/controls/views/view_extensions.h"
#include "ui/routes/navigator.h"

namespace vessora::testing {

// A screen that fills the screen area, as every real screen does.
class FillingScreen : public appkit::ViewController {
 public:
  void viewDidAppear() override {
    appkit::ViewController::viewDidAppear();
    if (!pinned_) pinned_ = !pinToSuperviewEdges(view()).empty();
  }

 private:
  bool pinned_ = false;
};

// The undocked window on screen with one screen pushed over the
// placeholder, as the main screen would be; routes posted through
// `navigator` are collected instead of handled.
class OverlayTest : public ShellWindowTest {
 protected:
  OverlayTest() {
    container->stackManager()->push(screen, false);
    container->showWindow(nullptr);
    window()->updateIfNeeded();
  }

  std::shared_ptr<appkit::Window> window() const { return container->window(); }
  std::shared_ptr<ApplicationView> rootView() const {
    auto area = screen->view()->superview();
    return std::dynamic_pointer_cast<ApplicationView>(area ? area->superview() : nullptr);
  }
  // Runs what was posted to the main queue, and answers the routes since
  // the last call.
  std::vector<std::string> posted() {
    dispatch::MainQueue::shared().drain();
    return std::exchange(routes, {});
  }

  std::shared_ptr<ApplicationWindowController> container =
      ApplicationWindowController::make(windowContentWidth, windowContentHeight);
  ViewControllerPtr screen = appkit::make<FillingScreen>();
  std::vector<std::string> routes;
  const Navigator navigator{[this](const Route& route) { routes.push_back(route.description()); }};
};

}  // namespace vessora::testing
