#include "ui/navigation/view_controller_stack.h"

#include <algorithm>

#include "platform/quartz/transaction.h"

namespace vessora {

bool ViewControllerStack::contains(const ViewControllerPtr& controller) const {
  return std::ranges::find(controllers, controller) != controllers.end();
}

bool ViewControllerStack::canPopTo(const ViewControllerPtr& destination) const {
  return contains(destination) && controllers.size() >= 2 && controllers.front() != controllers.back();
}

appkit::ViewPtr ViewControllerStack::viewOf(const ViewControllerPtr& controller) {
  return controller ? controller->view() : nullptr;
}

void ViewControllerStack::showPushed(const ViewControllerPtr& top, bool animated) {
  const ViewControllerPtr former = controllers.size() >= 2 ? controllers[controllers.size() - 2] : nullptr;
  if (former && !animated) former->view()->removeFromSuperview();
  if (auto area = contentView.lock()) {
    area->addSubview(top->view(), appkit::View::Ordering::above, former ? former->view() : nullptr);
  }
}

void ViewControllerStack::animatedSwap(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving,
                                       const StackTransition& transition,
                                       std::function<void(ViewControllerStack&)> settle) {
  quartz::Transaction::begin();
  quartz::Transaction::setCompletionBlock([weakSelf = weak_from_this(), settle = std::move(settle)] {
    if (auto self = weakSelf.lock()) settle(*self);
  });
  applyTransition(leaving, arriving, transition);
  quartz::Transaction::commit();
}

void ViewControllerStack::takeAway(const appkit::ViewPtr& view) {
  view->removeFromSuperview();
  view->layer()->removeAllAnimations();
}

void ViewControllerStack::animatePush(const StackTransition& transition, std::function<void()> didShow) {
  const ViewControllerPtr former = controllers.size() >= 2 ? controllers[controllers.size() - 2] : nullptr;
  animatedSwap(former ? former->view() : nullptr, viewOf(controllers.back()), transition,
               [didShow = std::move(didShow)](ViewControllerStack& self) {
                 if (self.controllers.size() >= 2) takeAway(self.controllers[self.controllers.size() - 2]->view());
                 if (didShow) didShow();
               });
}

void ViewControllerStack::showPopDestination(const ViewControllerPtr& destination) {
  if (auto area = contentView.lock()) {
    area->addSubview(destination->view(), appkit::View::Ordering::below, controllers.back()->view());
  }
}

void ViewControllerStack::truncateAfter(size_t index) {
  if (controllers.size() < index + 1) return;
  controllers.erase(controllers.begin() + static_cast<std::ptrdiff_t>(index) + 1, controllers.end());
}

void ViewControllerStack::finishPop(const ViewControllerPtr& destination, size_t index,
                                    const StackTransition* transition, std::function<void()> didShow) {
  const ViewControllerPtr top = controllers.back();
  if (!transition) {
    top->view()->removeFromSuperview();
    truncateAfter(index);
    return;
  }
  animatedSwap(top->view(), destination->view(), *transition,
               [index, didShow = std::move(didShow)](ViewControllerStack& self) {
                 takeAway(self.controllers.back()->view());
                 self.truncateAfter(index);
                 if (didShow) didShow();
               });
}

}  // namespace vessora
