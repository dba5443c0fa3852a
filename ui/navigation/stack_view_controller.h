#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/view_controller.h"
#include "ui/navigation/navigation_interfaces.h"
#include "ui/navigation/storyboard_segue.h"

namespace vessora {

// Base of screens described in a storyboard: when awakened it performs its
// segues and records their destinations, its bar header and the screens it
// may push.
class StackViewController : public appkit::ViewController,
                            public NavigationBarViewControllerProvider,
                            public SegueSource {
 public:
  static constexpr const char* barSegue = "navigationBarViewController";
  static constexpr const char* pushSegue = "navigationControllerPush";

  // As a storyboard makes it: a nib name and the segues drawn from it.
  template <typename T = StackViewController>
  static std::shared_ptr<T> fromStoryboard(std::string nibName, std::vector<SegueTemplate> templates) {
    auto controller = appkit::make<T>();
    controller->setNibName(std::move(nibName));
    controller->setSegueTemplates(std::move(templates));
    controller->awakeFromNib();
    return controller;
  }

  virtual void awakeFromNib();
  void prepareForSegue(const StoryboardSegue& segue, const std::shared_ptr<appkit::Object>& sender) override;

  const ViewControllerPtr& destinationViewController() const { return destinationViewController_; }
  const std::map<std::string, ViewControllerPtr>& destinationViewControllers() const {
    return destinationViewControllers_;
  }
  const ViewControllerPtr& navigationBarVC() const { return navigationBarVC_; }
  std::shared_ptr<NavigationStackController> navigationController() const { return navigationController_.lock(); }

  void setNavigationController(const std::shared_ptr<NavigationStackController>& stack) override {
    navigationController_ = stack;
  }
  // A screen drawn without a header gets a placeholder, once, and the
  // omission is reported.
  ViewControllerPtr navigationBarViewController() override;

 protected:
  std::shared_ptr<appkit::ViewController> segueSourceController() override {
    return sharedAs<appkit::ViewController>();
  }

 private:
  ViewControllerPtr destinationViewController_;
  std::map<std::string, ViewControllerPtr> destinationViewControllers_;
  ViewControllerPtr navigationBarVC_;
  std::weak_ptr<NavigationStackController> navigationController_;
};

}  // namespace vessora
