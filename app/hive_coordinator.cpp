/*
 * Runs the helper check behind a wait screen: navigate starts the flow, which reports back through
 * showWaitScreen and hiveCheckCompleted.
 */
#include "app/hive_coordinator.h"

#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

std::shared_ptr<HiveCoordinator> HiveCoordinator::make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                       HiveCheckFlow::Parts parts, Navigator navigator) {
  std::shared_ptr<HiveCoordinator> coordinator(new HiveCoordinator(std::move(stackManager), std::move(navigator)));
  // The flow takes the coordinator as its output, so the shared pointer must exist first.
  coordinator->flow_ = HiveCheckFlow::make(std::move(parts), coordinator);
  return coordinator;
}

void HiveCoordinator::navigate(const Route& route) {
  const auto* type = route.hiveType();
  if (!type) return;
  flow_->navigate(*type == Route::Hive::check ? HiveCheckFlow::Request::check : HiveCheckFlow::Request::install);
}

void HiveCoordinator::showWaitScreen() {
  // A repeated call keeps the screen already made, so one pop later clears it.
  if (viewController_) return;
  viewController_ = appkit::make<HiveViewController>();
  if (auto stack = stackManager_.lock()) stack->push(viewController_, true);
}

void HiveCoordinator::hiveCheckCompleted() {
  auto stack = stackManager_.lock();
  // Without a wait screen a pop would take the user's own screen. It comes before the count below,
  // which then falls from 2 to 1 over the first screen.
  if (viewController_ && stack) stack->popViewController(false);
  viewController_.reset();
  // Started over a screen the user is on (a reinstallation asked for later),
  // the flow leaves the user there.
  if (stack && stack->viewControllers().size() == 1) navigator_.navigate(Route::killSwitch(Route::Killswitch::prepare));
}

}  // namespace vessora
