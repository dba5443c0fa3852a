#include "app/window/container_content.h"

#include "app/window/application_view.h"
#include "app/window/empty_screen_view_controller.h"
#include "foundation/support/constants.h"
#include "platform/quartz/layer.h"
#include "ui/navigation/navigation_stack_controller.h"

namespace vessora {

std::shared_ptr<NavigationStackController> makeContainerStack(appkit::Size size) {
  // Only its size is constrained; a view whose position no constraint fixes
  // keeps where its frame puts it, so the frame starts at the origin.
  auto root = appkit::make<ApplicationView>(appkit::Rect{0, 0, windowContentWidth, windowContentHeight});
  root->setWantsLayer(true);
  root->layer()->setCornerRadius(containerCornerRadius);
  auto stack = NavigationStackController::make(appkit::make<EmptyScreenViewController>(), root);
  stack->setPreferredContentSize(size);
  auto host = stack->view();
  host->setAutoresizesSubviews(true);
  host->addSubview(root);
  appkit::LayoutConstraint::activate({root->widthAnchor().equalToConstant(windowContentWidth),
                                      root->heightAnchor().equalToConstant(windowContentHeight)});
  return stack;
}

}  // namespace vessora
