#pragma once

#include <memory>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

class NavigationStackController;

// A screen that puts a header into the navigation bar.
class NavigationBarViewControllerProvider {
 public:
  virtual ~NavigationBarViewControllerProvider() = default;
  // Set by the stack when it shows the screen.
  virtual void setNavigationController(const std::shared_ptr<NavigationStackController>& stack) = 0;
  // The same object on every call: the bar finds it again by identity when
  // popping back to this screen.
  virtual ViewControllerPtr navigationBarViewController() = 0;
};

// The view that hosts a stack: its bar and content areas, and the height of
// the bar, which follows whether the top screen has a header.
class NavigationStackControllerViewDelegate {
 public:
  static constexpr double navigationBarHeight = 50.0;
  static constexpr double hiddenNavigationBarHeight = 0.0;

  virtual ~NavigationStackControllerViewDelegate() = default;
  virtual appkit::ViewPtr barView() const = 0;
  virtual appkit::ViewPtr contentView() const = 0;
  virtual appkit::ConstraintPtr navigationBarHeightAnchor() const = 0;
};

// Hears which screen the stack is about to show and has shown.
class NavigationStackControllerDelegate {
 public:
  virtual ~NavigationStackControllerDelegate() = default;
  virtual void navigationControllerWillShow(NavigationStackController& stack, const ViewControllerPtr& controller,
                                            bool animated) = 0;
  virtual void navigationControllerDidShow(NavigationStackController& stack, const ViewControllerPtr& controller,
                                           bool animated) = 0;
};

}  // namespace vessora
