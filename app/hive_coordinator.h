#pragma once

#include <memory>

#include "app/window/empty_screen_view_controller.h"
#include "ui/routes/coordinator_protocol.h"
#include "ui/routes/navigator.h"
#include "vpn/helper_link/hive_check_flow.h"

namespace vessora {

class ViewControllersStackManager;

// The wait screen of the helper check: the map with the turning connect
// button, without text or controls.
class HiveViewController final : public EmptyScreenViewController {};

// Takes the helper route: runs the check (or the reinstallation) of the
// privileged helper behind a wait screen, then hands over to the kill
// switch when the stack is back at its first screen.
class HiveCoordinator final : public CoordinatorProtocol,
                              public HiveCheckFlowOutput,
                              public std::enable_shared_from_this<HiveCoordinator> {
 public:
  static std::shared_ptr<HiveCoordinator> make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                               HiveCheckFlow::Parts parts, Navigator navigator);

  bool canHandle(const Route& route) override { return route.is(Route::Case::hive); }
  void navigate(const Route& route) override;

  void showWaitScreen() override;
  void hiveCheckCompleted() override;

  const std::shared_ptr<HiveViewController>& viewController() const { return viewController_; }

 private:
  HiveCoordinator(std::weak_ptr<ViewControllersStackManager> stackManager, Navigator navigator)
      : stackManager_(std::move(stackManager)), navigator_(std::move(navigator)) {}

  std::weak_ptr<ViewControllersStackManager> stackManager_;
  const Navigator navigator_;
  std::shared_ptr<HiveCheckFlow> flow_;
  std::shared_ptr<HiveViewController> viewController_;
};

}  // namespace vessora
