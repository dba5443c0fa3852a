/*
 * Turns a list of arranged views and a few settings into layout constraints. Every change of the
 * list or a setting ends in one rebuild, which drops the constraints and spacers of the previous
 * build and makes a full new set from the views visible at that moment. Visibility has no setter
 * here, so the layout pass compares the visible views with those of the last build and rebuilds
 * when they differ. A guard flag keeps changes of subviews made during a rebuild from starting
 * another.
 */
#include "platform/appkit/stack_view.h"

#include <algorithm>

namespace vessora::appkit {

namespace {
// The stack gives way to anything its content or its owner wants.
constexpr LayoutPriority stackHugging = priority::defaultLow - 1;
}  // namespace

std::shared_ptr<StackView> StackView::withViews(const std::vector<ViewPtr>& views) {
  auto stack = make<StackView>();
  for (const auto& v : views) stack->addArrangedSubview(v);
  return stack;
}

void StackView::addArrangedSubview(const ViewPtr& view) { insertArrangedSubview(view, arranged_.size()); }

// Also moves a view that is already arranged. The old entry goes first and the index counts in the
// shortened list: moving a to index 2 in [a, b, c] leaves [b, c] and gives [b, c, a]. An index
// past the end appends.
void StackView::insertArrangedSubview(const ViewPtr& view, size_t index) {
  if (!view) return;
  arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
  arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
  // Constraints made from the view's own frame would compete with those of the stack.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (view->superview().get() != this) addSubview(view);
  rebuild();
}

void StackView::removeArrangedSubview(const ViewPtr& view) {
  arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
  rebuild();
}

// A view that leaves the stack must leave the line too, or the next rebuild would constrain a view
// that is no longer a subview.
void StackView::willRemoveSubview(const ViewPtr& view) {
  View::willRemoveSubview(view);
  removeArrangedSubview(view);
}

// Resets the alignment to the centre of the new cross axis, so a caller that wants another
// alignment sets it after the orientation.
void StackView::setOrientation(Orientation orientation) {
  orientation_ = orientation;
  alignment_ = orientation == Orientation::horizontal ? StackAlignment::centerY : StackAlignment::centerX;
  rebuild();
}

void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  rebuild();
}

void StackView::setDistribution(StackDistribution distribution) {
  distribution_ = distribution;
  rebuild();
}

void StackView::setAlignment(StackAlignment alignment) {
  alignment_ = alignment;
  rebuild();
}

void StackView::setEdgeInsets(EdgeInsets insets) {
  insets_ = insets;
  rebuild();
}

std::vector<View*> StackView::visibleViews() const {
  std::vector<View*> out;
  for (const auto& v : arranged_) {
    if (!v->isHidden()) out.push_back(v.get());
  }
  return out;
}

void StackView::layout() {
  View::layout();
  // A view shown or hidden since the last build changes the line.
  if (visibleViews() != builtFor_) {
    rebuild();
    setNeedsLayout(true);
  }
}

void StackView::rebuild() {
  // Taking a spacer out below can come back here through willRemoveSubview; without the guard that
  // would start a second build in the middle of this one.
  if (rebuilding_) return;
  rebuilding_ = true;
  LayoutConstraint::deactivate(own_);
  own_.clear();
  for (const auto& spacer : spacers_) spacer->removeFromSuperview();
  spacers_.clear();
  builtFor_ = visibleViews();
  auto self = sharedAs<View>();
  const bool horizontal = orientation_ == Orientation::horizontal;
  auto add = [&](ConstraintPtr c, LayoutPriority p = priority::required) {
    c->setPriority(p);
    own_.push_back(std::move(c));
  };

  std::vector<ViewPtr> views;
  for (View* v : builtFor_) views.push_back(v->sharedAs<View>());
  // With no view to hold the two ends apart, the length is the insets alone: 4 left and 6 right
  // give 10.
  if (views.empty()) {
    add(horizontal ? widthAnchor().equalToConstant(insets_.left + insets_.right)
                   : heightAnchor().equalToConstant(insets_.top + insets_.bottom),
        stackHugging);
  }
  // Along the axis.
  for (size_t i = 0; i < views.size(); ++i) {
    View& v = *views[i];
    if (horizontal) {
      // The first and last view are tied to the stack's ends, so the views and gaps between them
      // fix its length, or share out a length given from outside.
      if (i == 0) add(v.leadingAnchor().equalTo(leadingAnchor(), insets_.left));
      if (i + 1 == views.size()) add(v.trailingAnchor().equalTo(trailingAnchor(), -insets_.right));
    } else {
      if (i == 0) add(v.topAnchor().equalTo(topAnchor(), insets_.top));
      if (i + 1 == views.size()) add(v.bottomAnchor().equalTo(bottomAnchor(), -insets_.bottom));
    }
    if (i == 0) continue;
    View& prev = *views[i - 1];
    // Places the view `spacing_` after the end of the one before it.
    auto gap = [&](LayoutRelation r) {
      return horizontal ? LayoutConstraint::make(views[i], LayoutAttribute::leading, r, views[i - 1],
                                                 LayoutAttribute::trailing, 1, spacing_)
                        : LayoutConstraint::make(views[i], LayoutAttribute::top, r, views[i - 1],
                                                 LayoutAttribute::bottom, 1, spacing_);
    };
    if (distribution_ == StackDistribution::equalSpacing) {
      // A hidden spacer fills each gap; all spacers are as long as the
      // first, at least `spacing`, and only as long as needed.
      auto spacer = make<View>();
      spacer->setHidden(true);
      spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
      addSubview(spacer);
      spacers_.push_back(spacer);
      if (horizontal) {
        add(spacer->leadingAnchor().equalTo(prev.trailingAnchor()));
        add(spacer->trailingAnchor().equalTo(v.leadingAnchor()));
        add(spacer->widthAnchor().greaterThanOrEqualToConstant(spacing_));
        add(spacer->widthAnchor().equalToConstant(spacing_), stackHugging);
        // Tying each later spacer to the first makes all gaps equal. Three rows of 20 in a height
        // of 100 leave 40, so both spacers become 20 long.
        if (spacers_.size() > 1) add(spacer->widthAnchor().equalTo(spacers_.front()->widthAnchor()));
      } else {
        add(spacer->topAnchor().equalTo(prev.bottomAnchor()));
        add(spacer->bottomAnchor().equalTo(v.topAnchor()));
        add(spacer->heightAnchor().greaterThanOrEqualToConstant(spacing_));
        add(spacer->heightAnchor().equalToConstant(spacing_), stackHugging);
        if (spacers_.size() > 1) add(spacer->heightAnchor().equalTo(spacers_.front()->heightAnchor()));
      }
    } else {
      add(gap(LayoutRelation::equal));
    }
    if (distribution_ == StackDistribution::fillEqually) {
      // Equality with the neighbour carries along the line, so all views end up the same size.
      add(horizontal ? v.widthAnchor().equalTo(prev.widthAnchor()) : v.heightAnchor().equalTo(prev.heightAnchor()));
    }
  }
  // Across the axis.
  for (const auto& vp : views) {
    View& v = *vp;
    if (horizontal) {
      // These required limits keep every view inside the insets whatever the alignment, and make
      // the stack at least as thick as its thickest view.
      add(v.topAnchor().greaterThanOrEqualTo(topAnchor(), insets_.top));
      add(v.bottomAnchor().lessThanOrEqualTo(bottomAnchor(), -insets_.bottom));
      switch (alignment_) {
        case StackAlignment::top: add(v.topAnchor().equalTo(topAnchor(), insets_.top)); break;
        case StackAlignment::bottom: add(v.bottomAnchor().equalTo(bottomAnchor(), -insets_.bottom)); break;
        // The centre lies between the insets, not between the edges: 10 at the top and 4 at the
        // bottom move it down by 3. Alignments that belong to the other axis end up here too.
        default: add(v.centerYAnchor().equalTo(centerYAnchor(), (insets_.top - insets_.bottom) / 2)); break;
      }
    } else {
      add(v.leadingAnchor().greaterThanOrEqualTo(leadingAnchor(), insets_.left));
      add(v.trailingAnchor().lessThanOrEqualTo(trailingAnchor(), -insets_.right));
      switch (alignment_) {
        case StackAlignment::leading: add(v.leadingAnchor().equalTo(leadingAnchor(), insets_.left)); break;
        case StackAlignment::trailing: add(v.trailingAnchor().equalTo(trailingAnchor(), -insets_.right)); break;
        default: add(v.centerXAnchor().equalTo(centerXAnchor(), (insets_.left - insets_.right) / 2)); break;
      }
    }
  }
  // A weak wish for no thickness pulls the stack in until the required limits above stop it, at
  // the thickest view plus its insets.
  add(horizontal ? heightAnchor().equalToConstant(0) : widthAnchor().equalToConstant(0), stackHugging);
  LayoutConstraint::activate(own_);
  rebuilding_ = false;
}

}  // namespace vessora::appkit
