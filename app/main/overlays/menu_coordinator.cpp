#include "app/main/overlays/menu_coordinator.h"

#include <algorithm>

#include "app/main/overlays/menu_controller.h"
#include "app/main/overlays/menu_presenter.h"
#include "app/window/application_view.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

void MenuCoordinator::navigate(const Route&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (activeMenu_) return;
  auto presenter =
      MenuPresenter::make(weak_from_this(), *parts_.settings, parts_.navigator, parts_.supportSite, parts_.statusItem);
  auto controller = appkit::make<MenuController>(presenter);
  presenter->setViewInput(controller);
  activeMenu_ = controller;

  auto stack = stackManager_.lock();
  auto top = stack ? stack->topViewController() : nullptr;
  if (!top) return;
  const auto& children = top->children();
  if (std::find(children.begin(), children.end(), activeMenu_) != children.end()) return;
  top->addChild(activeMenu_);
  // The top screen lies in the root view's screen area; the page goes on
  // the root view itself so that it dims the header bar too.
  auto area = top->view()->superview();
  if (auto root = std::dynamic_pointer_cast<ApplicationView>(area ? area->superview() : nullptr)) {
    root->addSubview(activeMenu_->view());
  }
}

void MenuCoordinator::finish(bool, const std::function<void()>& completion) {
  if (auto menu = std::exchange(activeMenu_, nullptr)) {
    if (menu->isViewLoaded()) menu->view()->removeFromSuperview();
    menu->removeFromParent();
  }
  if (completion) completion();
}

}  // namespace vessora
