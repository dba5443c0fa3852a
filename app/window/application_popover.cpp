/*
 * Builds the docked container either around a new stack or around content taken over from the
 * other style, and takes the keyboard when shown. Both ways leave the same controller set as the
 * popover's content and remembered for callers that know only the AppWindow interface.
 */
#include "app/window/application_popover.h"

#include "app/window/container_content.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/view.h"
#include "platform/quartz/layer.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora {

std::shared_ptr<ApplicationPopover> ApplicationPopover::make(double width, double height) {
  auto popover = appkit::make<ApplicationPopover>();
  auto stack = makeContainerStack({width, height});
  popover->setContentViewController(stack);
  popover->setContentSize({width, height});
  popover->controller_ = stack;
  popover->stackManager_ = stack;
  return popover;
}

std::shared_ptr<ApplicationPopover> ApplicationPopover::make(ViewControllerPtr controller, double width,
                                                             double height) {
  auto popover = appkit::make<ApplicationPopover>();
  popover->setContentViewController(controller);
  popover->setContentSize({width, height});
  auto view = controller->view();
  // The view needs a layer before its corners can be rounded on the next line.
  view->setWantsLayer(true);
  view->layer()->setCornerRadius(containerCornerRadius);
  // Null when the content is not a stack. The cast has to come before the move below, which
  // empties the pointer.
  popover->stackManager_ = std::dynamic_pointer_cast<ViewControllersStackManager>(controller);
  popover->controller_ = std::move(controller);
  return popover;
}

void ApplicationPopover::show(appkit::Rect rect, const std::shared_ptr<appkit::View>& view,
                              appkit::RectEdge preferredEdge) {
  appkit::Popover::show(rect, view, preferredEdge);
  // Comes after the base call, once the popover has been shown.
  becomeFirstResponder();
}

void ApplicationPopover::markDocked(UserSettings& settings) { settings.setDocked(true); }

}  // namespace vessora
