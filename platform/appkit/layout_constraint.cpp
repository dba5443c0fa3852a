/*
 * Creates layout constraints and moves them in and out of their first view's constraint list.
 * Activation stores a strong reference in that list, while the constraint points back weakly, so
 * the two do not keep each other alive. Changes to an active constraint mark both items and their
 * superviews for layout.
 */
#include "platform/appkit/layout_constraint.h"

#include <algorithm>

#include "platform/appkit/view.h"

namespace vessora::appkit {

LayoutConstraint::LayoutConstraint(std::weak_ptr<View> first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                   std::weak_ptr<View> second, LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(second)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first,
                                                         LayoutAttribute firstAttribute, LayoutRelation relation,
                                                         const std::shared_ptr<View>& second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
  // Without a second view its attribute means nothing, so it is forced to none. The call is
  // qualified because this function's own name hides the free make.
  return appkit::make<LayoutConstraint>(first, firstAttribute, relation, second,
                                        second ? secondAttribute : LayoutAttribute::none, multiplier, constant);
}

void LayoutConstraint::invalidateLayout() const {
  for (const auto& v : {firstItem(), secondItem()}) {
    if (!v) continue;
    v->setNeedsLayout(true);
    // The superview is marked too, as a view's position is set within its parent.
    if (auto s = v->superview()) s->setNeedsLayout(true);
  }
}

void LayoutConstraint::setConstant(double constant) {
  // Setting the same constant again costs no layout pass; setPriority has no such check.
  if (constant == constant_) return;
  constant_ = constant;
  if (active_) invalidateLayout();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
  priority_ = priority;
  if (active_) invalidateLayout();
}

// Does nothing when the state already matches, so a constraint is not listed twice. If the first
// view is gone, activation returns early and the constraint stays inactive.
void LayoutConstraint::setActive(bool active) {
  if (active == active_) return;
  // Also keeps this object alive below, where erasing it from the view's list may drop the last
  // other reference. The constraint must therefore be owned by a shared pointer.
  auto self = sharedAs<LayoutConstraint>();
  if (active) {
    auto owner = firstItem();
    if (!owner) return;
    owner->constraints_.push_back(self);
    owner_ = owner;
  } else if (auto owner = owner_.lock()) {
    auto& list = owner->constraints_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    owner_.reset();
  }
  active_ = active;
  invalidateLayout();
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    // Null entries are skipped, so a list may have gaps.
    if (c) c->setActive(true);
  }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) {
    if (c) c->setActive(false);
  }
}

}  // namespace vessora::appkit
