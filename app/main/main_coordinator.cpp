/*
 * Turns routes into a main screen on the stack, or into calls on that screen's presenter, and pops
 * the screen on finish. A set mainPresenterInput_ means the screen has been built: until then the
 * customer, connect and disconnect routes do nothing. The controller is remembered only weakly, so
 * this class does not keep a popped screen alive.
 */
#include "app/main/main_coordinator.h"

#include "platform/dispatch/thread_check.h"

namespace vessora {

MainCoordinator::MainCoordinator(Private, Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<MainCoordinator> MainCoordinator::make(Parts parts) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto coordinator = std::make_shared<MainCoordinator>(Private{}, std::move(parts));
  // Called after make_shared rather than in the constructor, where weak_from_this would still be
  // empty.
  coordinator->followPinnedPopover();
  return coordinator;
}

void MainCoordinator::followPinnedPopover() {
  const auto pinned = parts_.popoverPinned ? parts_.popoverPinned() : std::nullopt;
  // Emitted before the subscription, so the starting value is not written back to the popover. An
  // absent state counts as unpinned.
  pinnedPopover_.emit(pinned.value_or(false));
  // The popover belongs to the application, so the header's choice is
  // applied even when this coordinator has just gone.
  pinnedPopover_.subscribe([weak = weak_from_this(), popoverPinned = parts_.popoverPinned,
                            setPinned = parts_.setPopoverPinned](const bool& value) {
    // popoverPinned() is tested for having a value, not for being true, so an unpinned popover
    // takes the new value too.
    if (popoverPinned && popoverPinned() && setPinned) setPinned(value);
    return !weak.expired();
  });
}

bool MainCoordinator::accepts(const Route& route) {
  switch (route.kind()) {
    case Route::Case::main:
    case Route::Case::customer:
    case Route::Case::connect:
    case Route::Case::disconnect: return true;
    default: return false;
  }
}

void MainCoordinator::navigate(const Route& route) {
  VESSORA_ASSERT_MAIN_QUEUE();
  switch (route.kind()) {
    case Route::Case::main: {
      // A second main route is ignored even when its type differs; the first type stays.
      if (mainPresenterInput_) return;
      auto [controller, presenter] =
          MainModuleBuilder::build(shared_from_this(), *route.mainType(), parts_.dependencies);
      mainPresenterInput_ = presenter;
      if (auto stack = parts_.stackManager.lock()) {
        stack->push(controller, false);
        pushed_ = controller;
      }
      return;
    }
    case Route::Case::customer:
      if (mainPresenterInput_) mainPresenterInput_->viewDidLoad();
      return;
    case Route::Case::connect:
      if (mainPresenterInput_) mainPresenterInput_->connect();
      return;
    case Route::Case::disconnect:
      if (mainPresenterInput_) mainPresenterInput_->disconnect();
      return;
    default: return;
  }
}

// The presenter is kept after the pop, so connect and disconnect still reach it and a later main
// route builds nothing.
void MainCoordinator::finish(bool animated, const std::function<void()>& completion) {
  auto stack = parts_.stackManager.lock();
  if (!stack) return;
  // Only its own screen: another coordinator's, on top, is not this one's
  // to close.
  const auto pushed = pushed_.lock();
  const auto& shown = stack->viewControllers();
  if (pushed && !shown.empty() && shown.back() == pushed) stack->popViewController(animated);
  // Within reach of a live stack, the completion runs whether or not a screen was popped.
  if (completion) completion();
}

Emitter<std::vector<NotificationLocal>>& MainCoordinator::scheduler() {
  return parts_.scheduler ? *parts_.scheduler : ownScheduler_;
}

void MainCoordinator::route(const Route& route) { parts_.dependencies.navigator.navigate(route); }

}  // namespace vessora
