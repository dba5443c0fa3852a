/*
 * Runs a block of changes inside one quartz transaction and tracks which group is open. Each
 * group's context lives on the stack frame of its call and is listed in a shared stack, so nested
 * groups see the innermost one. Setters on a context write through to the transaction.
 */
#include "platform/appkit/animation_context.h"

#include <vector>

#include "platform/dispatch/thread_check.h"
#include "platform/quartz/timing_function.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {
std::vector<AnimationContext*>& stack() {
  static std::vector<AnimationContext*> contexts;
  return contexts;
}
int animatingDepth = 0;
}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
  VESSORA_ASSERT_MAIN_QUEUE();
  AnimationContext context;
  quartz::Transaction::begin();
  quartz::Transaction::setAnimationDuration(context.duration_);
  quartz::Transaction::setDisableActions(false);
  if (completion) quartz::Transaction::setCompletionBlock(std::move(completion));
  stack().push_back(&context);
  changes(context);
  stack().pop_back();
  quartz::Transaction::commit();
}

AnimationContext* AnimationContext::current() { return stack().empty() ? nullptr : stack().back(); }

bool AnimationContext::isAnimating() { return animatingDepth > 0; }

void AnimationContext::setDuration(double seconds) {
  duration_ = seconds;
  quartz::Transaction::setAnimationDuration(seconds);
}

void AnimationContext::setTimingFunction(std::shared_ptr<const quartz::TimingFunction> function) {
  // Copied here first, because the next line moves the argument away.
  timingFunction_ = function;
  quartz::Transaction::setAnimationTimingFunction(std::move(function));
}

void AnimationContext::animate(const std::function<void()>& change) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!current()) {
    change();
    return;
  }
  // A counter and not a flag: when a change calls animate again, the inner return leaves the depth
  // at 1, so the outer change still counts as animating.
  ++animatingDepth;
  change();
  --animatingDepth;
}

}  // namespace vessora::appkit
