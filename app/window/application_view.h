#pragma once

#include "platform/appkit/view.h"
#include "ui/navigation/navigation_interfaces.h"

namespace vessora {

// The root view of both containers: the navigation bar on top, whose height
// the stack sets from the top screen, and the screen area right below it.
class ApplicationView : public appkit::View, public NavigationStackControllerViewDelegate {
 public:
  explicit ApplicationView(appkit::Rect frame = {}) : appkit::View(frame) {}

  appkit::ViewPtr barView() const override { return barView_; }
  appkit::ViewPtr contentView() const override { return contentView_; }
  appkit::ConstraintPtr navigationBarHeightAnchor() const override { return navigationBarHeightAnchor_; }

 protected:
  void setUp() override;

 private:
  appkit::ViewPtr barView_;
  appkit::ViewPtr contentView_;
  appkit::ConstraintPtr navigationBarHeightAnchor_;
};

}  // namespace vessora
