/*
 * Builds the undocked container, a borderless window with its controller, around either a new
 * stack or content taken over from the other style. Both ways make the window key and main before
 * it is shown, which is why show() also asks whether it is visible before it decides to leave the
 * position alone.
 */
#include "app/window/application_window_controller.h"

#include "app/window/application_window.h"
#include "app/window/container_content.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/layer.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora {
namespace {

std::shared_ptr<ApplicationWindow> makeWindow(double width, double height) {
  return appkit::make<ApplicationWindow>(appkit::Rect{0, 0, width, height}, appkit::style::borderless);
}

}  // namespace

std::shared_ptr<ApplicationWindowController> ApplicationWindowController::make(double width, double height) {
  auto window = makeWindow(width, height);
  auto controller = appkit::make<ApplicationWindowController>(window);
  auto stack = makeContainerStack({width, height});
  window->setContentViewController(stack);
  window->setTitleHidden(true);
  window->setOpaque(true);
  window->setBackgroundColor(quartz::Color::clear());
  window->makeKeyWindow();
  window->makeMainWindow();
  // One stack fills both roles: the content to hand over later and the place where screens are
  // pushed.
  controller->controller_ = stack;
  controller->stackManager_ = stack;
  return controller;
}

std::shared_ptr<ApplicationWindowController> ApplicationWindowController::make(ViewControllerPtr content,
                                                                                double width, double height) {
  auto window = makeWindow(width, height);
  window->makeKeyWindow();
  window->makeMainWindow();
  auto view = content->view();
  // The layer has to be requested before its corner radius is set.
  view->setWantsLayer(true);
  view->layer()->setCornerRadius(containerCornerRadius);
  auto controller = appkit::make<ApplicationWindowController>(window);
  // Null if the content is not a stack.
  controller->stackManager_ = std::dynamic_pointer_cast<ViewControllersStackManager>(content);
  // A copy, because the pointer itself is moved into the window two lines down.
  controller->controller_ = content;
  window->setStyleMask(appkit::style::borderless);
  window->setContentViewController(std::move(content));
  return controller;
}

void ApplicationWindowController::show(const std::shared_ptr<appkit::Object>& sender, appkit::Point anchor,
                                       bool keepPosition) {
  // A window made key before it was ever shown is not one the user has in
  // front; only a key window on screen is left where the user put it.
  if (auto w = window(); w && !keepPosition && !(w->isKeyWindow() && w->isVisible())) {
    // Centres the window on the anchor and puts its top edge anchorDrop below it, as y grows
    // upwards. With the anchor at x 500 and a width of 300, the left edge lands at 350.
    w->setFrameTopLeftPoint({anchor.x - w->frame().size.width / 2, anchor.y - anchorDrop});
  }
  // Runs in every case, also when the window stays where it was.
  showWindow(sender);
}

void ApplicationWindowController::markUndocked(UserSettings& settings) { settings.setDocked(false); }

}  // namespace vessora
