/*
 * Describes relations between view edges, centres and sizes, and offers typed anchors for building
 * them. An anchor pairs a view with an attribute; its comparison methods pass both sides to
 * LayoutConstraint::make, which returns an inactive constraint. The constraint takes effect once
 * setActive or activate adds it to the first view's list. Views are held weakly throughout, so
 * neither an anchor nor a constraint keeps one alive.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/object.h"
#include "platform/appkit/types.h"

namespace vessora::appkit {

class View;

// The value none stands for a missing second side, as in a fixed width.
enum class LayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY, none };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// firstItem.firstAttribute (relation) secondItem.secondAttribute * multiplier + constant,
// at a priority. Both items are held weakly. An active constraint belongs to
// its first item's view; changing its constant or priority asks the views
// for a new layout pass.
class LayoutConstraint : public Object {
 public:
  // Takes the attributes as given; the static make also sets the second one to none when there is
  // no second view.
  LayoutConstraint(std::weak_ptr<View> first, LayoutAttribute firstAttribute, LayoutRelation relation,
                   std::weak_ptr<View> second, LayoutAttribute secondAttribute, double multiplier, double constant);

  static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                                LayoutRelation relation, const std::shared_ptr<View>& second,
                                                LayoutAttribute secondAttribute, double multiplier = 1,
                                                double constant = 0);

  // Null once the view has been destroyed, so callers must check. The second item is also null
  // when the constraint was made without one.
  std::shared_ptr<View> firstItem() const { return first_.lock(); }
  std::shared_ptr<View> secondItem() const { return second_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  LayoutRelation relation() const { return relation_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double constant);
  LayoutPriority priority() const { return priority_; }
  void setPriority(LayoutPriority priority);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool isActive() const { return active_; }
  void setActive(bool active);
  // Handles the constraints one by one in list order, so each that changes state asks for layout
  // itself.
  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

 private:
  void invalidateLayout() const;

  std::weak_ptr<View> first_;
  LayoutAttribute firstAttribute_;
  LayoutRelation relation_;
  std::weak_ptr<View> second_;
  LayoutAttribute secondAttribute_;
  double multiplier_;
  double constant_;
  // A constraint is required until setPriority says otherwise.
  LayoutPriority priority_ = priority::required;
  std::string identifier_;
  // Matches membership in the owner's list and changes through setActive alone.
  bool active_ = false;
  // The view whose list holds this constraint, set on activation so that deactivation erases from
  // that same list. Empty while inactive.
  std::weak_ptr<View> owner_;
};

using ConstraintPtr = std::shared_ptr<LayoutConstraint>;

// An edge, centre or dimension of a view, from which constraints are made.
// The axis is part of the type so that a horizontal edge cannot be tied to a
// vertical one.
template <typename Self>
class LayoutAnchor {
 public:
  LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute) : view_(std::move(view)), attribute_(attribute) {}

  // The parameter is Self, the derived anchor type, so passing an anchor of another axis does not
  // compile.
  ConstraintPtr equalTo(const Self& other, double constant = 0) const {
    return make(LayoutRelation::equal, other, constant);
  }
  ConstraintPtr greaterThanOrEqualTo(const Self& other, double constant = 0) const {
    return make(LayoutRelation::greaterThanOrEqual, other, constant);
  }
  ConstraintPtr lessThanOrEqualTo(const Self& other, double constant = 0) const {
    return make(LayoutRelation::lessThanOrEqual, other, constant);
  }

  std::shared_ptr<View> view() const { return view_.lock(); }
  LayoutAttribute attribute() const { return attribute_; }

 protected:
  // Takes the constant before the multiplier, the reverse of LayoutConstraint::make, so that the
  // multiplier can be left out. If this anchor's view is gone, the result has no first item and
  // cannot be activated.
  ConstraintPtr make(LayoutRelation relation, const Self& other, double constant, double multiplier = 1) const {
    return LayoutConstraint::make(view(), attribute_, relation, other.view(), other.attribute(), multiplier, constant);
  }

  std::weak_ptr<View> view_;
  LayoutAttribute attribute_;
};

// Adds nothing but a distinct type: a leading edge can be tied to a centre x, but not to a top
// edge.
class LayoutXAxisAnchor : public LayoutAnchor<LayoutXAxisAnchor> {
  using LayoutAnchor::LayoutAnchor;
};
class LayoutYAxisAnchor : public LayoutAnchor<LayoutYAxisAnchor> {
  using LayoutAnchor::LayoutAnchor;
};

class LayoutDimension : public LayoutAnchor<LayoutDimension> {
 public:
  using LayoutAnchor::LayoutAnchor;

  // Declaring this overload hides the inherited equalTo, so the using line below brings it back.
  // Given another width of 200, equalTo(other, 8) asks for 208, while equalTo(other, 0.5, 8) asks
  // for 108.
  ConstraintPtr equalTo(const LayoutDimension& other, double multiplier, double constant) const {
    return make(LayoutRelation::equal, other, constant, multiplier);
  }
  using LayoutAnchor::equalTo;
  ConstraintPtr equalToConstant(double constant) const { return constantConstraint(LayoutRelation::equal, constant); }
  ConstraintPtr greaterThanOrEqualToConstant(double constant) const {
    return constantConstraint(LayoutRelation::greaterThanOrEqual, constant);
  }
  ConstraintPtr lessThanOrEqualToConstant(double constant) const {
    return constantConstraint(LayoutRelation::lessThanOrEqual, constant);
  }

 private:
  // With no second view, the constant alone is the right-hand side: a constant of 100 with
  // greaterThanOrEqual means at least 100 points.
  ConstraintPtr constantConstraint(LayoutRelation relation, double constant) const {
    return LayoutConstraint::make(view(), attribute_, relation, nullptr, LayoutAttribute::none, 1, constant);
  }
};

}  // namespace vessora::appkit
