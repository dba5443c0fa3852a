/*
 * Keeps the open transactions on one stack, where settings are read from the innermost frame
 * outwards. Each frame shares a Group with the code that adds animations, and that group counts
 * them. The completion block starts from whichever comes last, the commit or the final animation's
 * stop.
 */
#include "platform/quartz/transaction.h"

#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::quartz {
namespace {

struct Frame {
  // An empty optional means "not set here" and lets lookup() go on to the outer frame; a stored 0
  // or false still counts as set.
  std::optional<double> duration;
  std::optional<std::shared_ptr<const TimingFunction>> timingFunction;
  std::optional<bool> disableActions;
  // Shared, because animations can still be pending when commit() pops the frame.
  std::shared_ptr<Transaction::Group> group = std::make_shared<Transaction::Group>();
};

// Main thread only, so one stack for the process.
std::vector<Frame>& stack() {
  static std::vector<Frame> frames;
  return frames;
}

// The innermost setting of `field`, or `fallback` when no open transaction
// made one.
template <typename T>
T lookup(std::optional<T> Frame::*field, T fallback) {
  const auto& frames = stack();
  // Innermost first: with durations 0.5, 0.2 and unset from outer to inner, the result is 0.2.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if ((*it).*field) return *((*it).*field);
  return fallback;
}

}  // namespace

void Transaction::begin() {
  VESSORA_ASSERT_MAIN_QUEUE();
  stack().emplace_back();
}

void Transaction::commit() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (stack().empty()) return;
  // Take the group before the pop, which destroys the frame holding it.
  std::shared_ptr<Group> group = stack().back().group;
  stack().pop_back();
  group->committed();
}

double Transaction::animationDuration() { return lookup(&Frame::duration, 0.25); }

void Transaction::setAnimationDuration(double seconds) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!stack().empty()) stack().back().duration = seconds;
}

std::shared_ptr<const TimingFunction> Transaction::animationTimingFunction() {
  return lookup(&Frame::timingFunction, TimingFunction::defaultFunction());
}

void Transaction::setAnimationTimingFunction(std::shared_ptr<const TimingFunction> function) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!stack().empty()) stack().back().timingFunction = std::move(function);
}

bool Transaction::disableActions() { return lookup(&Frame::disableActions, false); }

void Transaction::setDisableActions(bool disable) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!stack().empty()) stack().back().disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!stack().empty()) stack().back().group->completion_ = std::move(completion);
}

// Outermost first. An animation has to join every group here, or an outer completion would not
// wait for it.
std::vector<std::shared_ptr<Transaction::Group>> Transaction::openGroups() {
  std::vector<std::shared_ptr<Group>> groups;
  for (const Frame& f : stack()) groups.push_back(f.group);
  return groups;
}

void Transaction::Group::animationStopped() {
  // A count that reaches zero before the commit runs nothing; committed() deals with that case.
  // The exchange empties completion_ before the call, so the block cannot run twice.
  if (--pending_ == 0 && committed_ && completion_) std::exchange(completion_, nullptr)();
}

void Transaction::Group::committed() {
  committed_ = true;
  // Queued, not called, so commit() does not run the block itself.
  if (pending_ == 0 && completion_) dispatch::Queue::main().async(std::exchange(completion_, nullptr));
}

}  // namespace vessora::quartz
