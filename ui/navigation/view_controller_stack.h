#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/view.h"
#include "ui/navigation/stack_transition.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

// The part the content stack and the bar stack share: the controllers, the
// area their views are shown in, and the view changes of a push or a pop.
// Completions hold it weakly, so one that runs after its owner is gone does
// nothing; each acts on the state it finds then.
class ViewControllerStack : public std::enable_shared_from_this<ViewControllerStack> {
 public:
  std::vector<ViewControllerPtr> controllers;
  std::weak_ptr<appkit::View> contentView;

  bool contains(const ViewControllerPtr& controller) const;
  // Whether `destination` can be popped to: it is in the stack and the top
  // is not the root.
  bool canPopTo(const ViewControllerPtr& destination) const;

  // After the new top was appended: takes the former top's view away at
  // once when not animated and adds the new top's view above it.
  void showPushed(const ViewControllerPtr& top, bool animated);
  // With a transition, slides the views inside a transaction whose end
  // removes the covered view and runs `didShow`; without one, does nothing.
  void animatePush(const StackTransition& transition, std::function<void()> didShow);

  // Adds the destination's view below the top's.
  void showPopDestination(const ViewControllerPtr& destination);
  // Animated: slides, then at the end cuts the stack after `index` and takes
  // away the top's view and those of screens no longer in the stack (never
  // the one on top by then), then `didShow`. Otherwise all of it at once,
  // without `didShow`.
  void finishPop(const ViewControllerPtr& destination, size_t index, const StackTransition* transition,
                 std::function<void()> didShow);

 private:
  static appkit::ViewPtr viewOf(const ViewControllerPtr& controller);
  // Returns the controllers it cut off.
  std::vector<ViewControllerPtr> truncateAfter(size_t index);
  // Slides `leaving` out and `arriving` in inside one transaction, whose end
  // runs `settle` on the stack as it then is, unless the stack is gone.
  void animatedSwap(const appkit::ViewPtr& leaving, const appkit::ViewPtr& arriving,
                    const StackTransition& transition, std::function<void(ViewControllerStack&)> settle);
  // Removes a view that left the screen, with the slide it may still carry.
  static void takeAway(const appkit::ViewPtr& view);
};

}  // namespace vessora
