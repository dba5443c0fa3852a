/*
 * Moves a stack of screens and keeps the navigation bar, its height and the delegate in step.
 * Calls that take a flag choose the destination and build the transitions, then meet in the push
 * and pop that take transition pointers. Those announce the screen, change the views, move the
 * bar, set its height and report the screen as shown, at once or when the slide ends. A stack made
 * from a storyboard starts with no bar and no host, so both are tested before use.
 */
#include "ui/navigation/navigation_stack_controller.h"

#include <algorithm>

#include "ui/navigation/empty_view_controller.h"

namespace vessora {

std::shared_ptr<NavigationStackController> NavigationStackController::make(
    const ViewControllerPtr& root, const std::shared_ptr<NavigationStackControllerViewDelegate>& view) {
  auto stack = appkit::make<NavigationStackController>();
  stack->setContentView(view->contentView());
  // The bar starts without headers; pushing the root below adds the first, so both stacks begin
  // one deep.
  stack->bar_ = std::make_shared<NavigationBarController>(std::vector<ViewControllerPtr>{}, view->barView());
  stack->controllerViewDelegate_ = view;
  // Comes last because push uses the content view, the bar and the host set above. No delegate can
  // be set yet, so the root's showing is not reported.
  stack->push(root, nullptr, nullptr);
  return stack;
}

std::shared_ptr<NavigationStackController> NavigationStackController::fromStoryboard(
    std::string nibName, std::vector<SegueTemplate> templates) {
  auto stack = appkit::make<NavigationStackController>();
  stack->setNibName(std::move(nibName));
  stack->setSegueTemplates(std::move(templates));
  return stack;
}

void NavigationStackController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  // make() sets no nib name, so a stack built there does not ask for its root again.
  if (!nibName().empty()) performSegueTemplates();
}

void NavigationStackController::prepareForSegue(const StoryboardSegue& segue, const std::shared_ptr<appkit::Object>&) {
  if (segue.identifier() != rootSegue) return;
  if (auto root = std::dynamic_pointer_cast<appkit::ViewController>(segue.destination())) push(root, nullptr, nullptr);
}

void NavigationStackController::loadView() {
  auto view = appkit::make<appkit::View>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setWantsLayer(true);
  setView(view);
}

void NavigationStackController::push(const ViewControllerPtr& controller, bool animated) {
  if (!animated) return push(controller, nullptr, nullptr);
  const auto content = contentPushTransition(stack_->contentView);
  if (!bar_) return push(controller, &content, nullptr);
  const auto bar = barPushTransition(bar_->contentView());
  push(controller, &content, &bar);
}

void NavigationStackController::popViewController(bool animated) {
  const auto& controllers = stack_->controllers;
  if (controllers.size() < 2) return;
  popAnimated(controllers[controllers.size() - 2], animated);
}

void NavigationStackController::popToRootViewController(bool animated) {
  const auto& controllers = stack_->controllers;
  // Leaves an empty stack alone, and one whose root is already on top.
  if (controllers.empty() || controllers.back() == controllers.front()) return;
  popAnimated(controllers.front(), animated);
}

void NavigationStackController::popAnimated(const ViewControllerPtr& destination, bool animated) {
  if (!animated) return pop(destination, nullptr, nullptr);
  const auto content = contentPopTransition(stack_->contentView);
  if (!bar_) return pop(destination, &content, nullptr);
  const auto bar = barPopTransition(bar_->contentView());
  pop(destination, &content, &bar);
}

void NavigationStackController::push(const ViewControllerPtr& controller, const StackTransition* content,
                                     const StackTransition* bar) {
  // A controller stands in the stack at most once, which lets pop find its position by identity.
  if (stack_->contains(controller)) return;
  // The content transition alone decides whether the change counts as animated; the bar's may be
  // null beside it.
  const bool animated = content != nullptr;
  stack_->controllers.push_back(controller);
  // The new screen is already on top of the stack when the delegate hears of it, but its view is
  // not yet shown.
  willShow(controller, animated);
  stack_->showPushed(controller, animated);
  if (auto provider = std::dynamic_pointer_cast<NavigationBarViewControllerProvider>(controller)) {
    // Set before the header is asked for, so a header made on this request can already reach the
    // stack through its screen.
    provider->setNavigationController(sharedAs<NavigationStackController>());
    if (bar_) bar_->push(provider->navigationBarViewController(), bar);
  } else if (bar_) {
    // Keeps the bar as deep as the content, so popping both stays in step.
    bar_->push(appkit::make<EmptyViewController>(), bar);
  }
  updateBarHeight(controller);
  if (!animated) return didShow(controller, false);
  // The closure holds the stack weakly: a slide under way does not keep it alive, and a late end
  // reports nothing once it is gone.
  stack_->animatePush(*content, [weakSelf = std::weak_ptr(sharedAs<NavigationStackController>()), controller] {
    if (auto self = weakSelf.lock()) self->didShow(controller, true);
  });
}

void NavigationStackController::pop(const ViewControllerPtr& destination, const StackTransition* content,
                                    const StackTransition* bar) {
  if (!stack_->canPopTo(destination)) return;
  const bool animated = content != nullptr;
  willShow(destination, animated);
  // Position of the destination counted from the root: with [root, a, b], a pop to a gives 1. It
  // is taken from the stack as it stands now, before the pop is finished.
  const auto index =
      static_cast<size_t>(std::ranges::find(stack_->controllers, destination) - stack_->controllers.begin());
  stack_->showPopDestination(destination);
  auto provider = std::dynamic_pointer_cast<NavigationBarViewControllerProvider>(destination);
  // Only a destination with a header moves the bar. The bar looks for that same header object in
  // its own stack, so a provider that made a new one each time would not be found.
  if (provider && bar_) bar_->pop(provider->navigationBarViewController(), bar);
  updateBarHeight(destination);
  stack_->finishPop(destination, index, content,
                    [weakSelf = std::weak_ptr(sharedAs<NavigationStackController>()), destination] {
                      if (auto self = weakSelf.lock()) self->didShow(destination, true);
                    });
  if (!animated) didShow(destination, false);
}

// Sets 50 when the top screen is a header provider and 0 when it is not. The screen's type
// decides, without asking for the header. Does nothing once the host is gone or when it offers no
// constraint.
void NavigationStackController::updateBarHeight(const ViewControllerPtr& top) {
  auto view = controllerViewDelegate_.lock();
  if (!view) return;
  auto height = view->navigationBarHeightAnchor();
  if (!height) return;
  const bool hasHeader = std::dynamic_pointer_cast<NavigationBarViewControllerProvider>(top) != nullptr;
  height->setConstant(hasHeader ? NavigationStackControllerViewDelegate::navigationBarHeight
                                : NavigationStackControllerViewDelegate::hiddenNavigationBarHeight);
}

void NavigationStackController::willShow(const ViewControllerPtr& controller, bool animated) {
  if (auto d = delegate_.lock()) d->navigationControllerWillShow(*this, controller, animated);
}

void NavigationStackController::didShow(const ViewControllerPtr& controller, bool animated) {
  if (auto d = delegate_.lock()) d->navigationControllerDidShow(*this, controller, animated);
}

}  // namespace vessora
