/*
 * Carries out the view changes of pushes and pops over one vector of controllers, root first. For
 * a push the new controller must be appended beforehand; its view is then placed, and a slide may
 * follow whose end takes the covered view away. For a pop the destination's view goes beneath the
 * top, and the vector is cut at once or when the slide ends, so popped controllers stay in it
 * during the slide. Completions read the vector afresh, as other changes may have happened by
 * then.
 */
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
  // When animated, the former view stays in place, since it still has to slide out; the end of
  // animatePush removes it.
  if (former && !animated) former->view()->removeFromSuperview();
  if (auto area = contentView.lock()) {
    area->addSubview(top->view(), appkit::View::Ordering::above, former ? former->view() : nullptr);
  }
}

void ViewControllerStack::animatedSwap(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving,
                                       const StackTransition& transition,
                                       std::function<void(ViewControllerStack&)> settle) {
  quartz::Transaction::begin();
  // Set before the animations are added, because the block waits for those that the transaction
  // receives after it.
  quartz::Transaction::setCompletionBlock([weakSelf = weak_from_this(), settle = std::move(settle)] {
    if (auto self = weakSelf.lock()) settle(*self);
  });
  applyTransition(leaving, arriving, transition);
  quartz::Transaction::commit();
}

void ViewControllerStack::takeAway(const appkit::ViewPtr& view) {
  view->removeFromSuperview();
  // The slides hold their end value, so a view put back later would otherwise still appear shifted
  // or faded.
  view->layer()->removeAllAnimations();
}

void ViewControllerStack::animatePush(const StackTransition& transition, std::function<void()> didShow) {
  const ViewControllerPtr former = controllers.size() >= 2 ? controllers[controllers.size() - 2] : nullptr;
  animatedSwap(former ? former->view() : nullptr, viewOf(controllers.back()), transition,
               [didShow = std::move(didShow)](ViewControllerStack& self) {
                 // Which view is covered is read when the slide ends; if a pop has left just the
                 // root by then, nothing is taken away.
                 if (self.controllers.size() >= 2) takeAway(self.controllers[self.controllers.size() - 2]->view());
                 if (didShow) didShow();
               });
}

void ViewControllerStack::showPopDestination(const ViewControllerPtr& destination) {
  if (auto area = contentView.lock()) {
    area->addSubview(destination->view(), appkit::View::Ordering::below, controllers.back()->view());
  }
}

std::vector<ViewControllerPtr> ViewControllerStack::truncateAfter(size_t index) {
  // Of three controllers, index 0 keeps the root and returns the other two. A stack that an
  // overlapping pop has already made shorter is left as it is.
  if (controllers.size() < index + 1) return {};
  const auto from = controllers.begin() + static_cast<std::ptrdiff_t>(index) + 1;
  std::vector<ViewControllerPtr> cut(from, controllers.end());
  controllers.erase(from, controllers.end());
  return cut;
}

// `index` must be the destination's position in the stack, which must not be empty. `transition`
// is used during the call alone and need not outlive it.
void ViewControllerStack::finishPop(const ViewControllerPtr& destination, size_t index,
                                    const StackTransition* transition, std::function<void()> didShow) {
  const ViewControllerPtr top = controllers.back();
  if (!transition) {
    top->view()->removeFromSuperview();
    truncateAfter(index);
    return;
  }
  // Pops may overlap (a quick double back, back to the root and then back):
  // each end takes away the view its own slide moved out, and the views of
  // screens the stack no longer holds, but never the view of the screen
  // that is on top by then.
  animatedSwap(top->view(), destination->view(), *transition,
               [index, weakTop = std::weak_ptr(top), weakDestination = std::weak_ptr(destination),
                didShow = std::move(didShow)](ViewControllerStack& self) {
                 // Cutting comes first, so that the checks below see the final stack.
                 auto leaving = self.truncateAfter(index);
                 leaving.push_back(weakTop.lock());
                 // With root, A and B, let a pop to A be overtaken by one to the root that ends
                 // first. A is then gone from the stack and this end cuts nothing, so A's view has
                 // to be added here.
                 if (auto d = weakDestination.lock(); d && !self.contains(d)) leaving.push_back(d);
                 const ViewControllerPtr shown = self.controllers.empty() ? nullptr : self.controllers.back();
                 for (const auto& controller : leaving) {
                   // A popped screen may be on top again by now, and its view must then stay.
                   if (controller && controller != shown) takeAway(controller->view());
                 }
                 if (didShow) didShow();
               });
}

}  // namespace vessora
