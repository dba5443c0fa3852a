#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/view_controller.h"
#include "ui/navigation/navigation_bar_controller.h"
#include "ui/navigation/navigation_interfaces.h"
#include "ui/navigation/storyboard_segue.h"
#include "ui/navigation/view_controller_stack.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

// The stack of screens of the popover or the undocked window: screens are
// pushed on top and popped back with a slide, and the navigation bar above
// them follows with each screen's header, or an empty one.
class NavigationStackController : public appkit::ViewController,
                                  public ViewControllersStackManager,
                                  public SegueSource {
 public:
  static constexpr const char* rootSegue = "rootViewController";

  // Over the hosting view's content and bar areas, with `root` shown at once.
  static std::shared_ptr<NavigationStackController> make(
      const ViewControllerPtr& root, const std::shared_ptr<NavigationStackControllerViewDelegate>& view);

  // As a storyboard makes it: every field empty; the root comes from the
  // "rootViewController" segue each time the view is shown.
  static std::shared_ptr<NavigationStackController> fromStoryboard(std::string nibName,
                                                                   std::vector<SegueTemplate> templates);

  const std::vector<ViewControllerPtr>& viewControllers() const override { return stack_->controllers; }
  void push(const ViewControllerPtr& controller, bool animated) override;
  void popViewController(bool animated) override;
  void popToRootViewController(bool animated) override;

  std::shared_ptr<appkit::View> contentView() const { return stack_->contentView.lock(); }
  void setContentView(std::weak_ptr<appkit::View> view) { stack_->contentView = std::move(view); }
  const std::shared_ptr<NavigationBarController>& navigationBarController() const { return bar_; }
  void setNavigationBarController(std::shared_ptr<NavigationBarController> bar) { bar_ = std::move(bar); }
  std::shared_ptr<NavigationStackControllerViewDelegate> controllerViewDelegate() const {
    return controllerViewDelegate_.lock();
  }
  void setControllerViewDelegate(std::weak_ptr<NavigationStackControllerViewDelegate> d) {
    controllerViewDelegate_ = std::move(d);
  }
  std::shared_ptr<NavigationStackControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationStackControllerDelegate> d) { delegate_ = std::move(d); }

  // The transitions given decide whether the change is animated; none
  // means at once.
  void push(const ViewControllerPtr& controller, const StackTransition* content, const StackTransition* bar);
  void pop(const ViewControllerPtr& destination, const StackTransition* content, const StackTransition* bar);

  void loadView() override;
  void viewDidAppear() override;
  void prepareForSegue(const StoryboardSegue& segue, const std::shared_ptr<appkit::Object>& sender) override;

 protected:
  std::shared_ptr<appkit::ViewController> segueSourceController() override {
    return sharedAs<appkit::ViewController>();
  }

 private:
  void popAnimated(const ViewControllerPtr& destination, bool animated);
  void updateBarHeight(const ViewControllerPtr& top);
  void willShow(const ViewControllerPtr& controller, bool animated);
  void didShow(const ViewControllerPtr& controller, bool animated);

  std::weak_ptr<NavigationStackControllerViewDelegate> controllerViewDelegate_;
  std::shared_ptr<ViewControllerStack> stack_ = std::make_shared<ViewControllerStack>();
  std::shared_ptr<NavigationBarController> bar_;
  std::weak_ptr<NavigationStackControllerDelegate> delegate_;
};

}  // namespace vessora
