#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/quartz/timing_function.h"

namespace vessora::quartz {

// Batches layer changes. Transactions nest; a setting made in an inner one
// hides the outer one's until the inner one commits. Main thread only.
class Transaction {
 public:
  static void begin();
  // Commits the innermost transaction; without one, does nothing.
  static void commit();

  // Duration of implicit animations and of explicit ones added with no
  // duration; 0.25 s unless set.
  static double animationDuration();
  static void setAnimationDuration(double seconds);
  // Pacing of implicit animations; the default curve unless set.
  static std::shared_ptr<const TimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::shared_ptr<const TimingFunction> function);
  // When true, property changes take effect without implicit animations.
  static bool disableActions();
  static void setDisableActions(bool disable);
  // Runs on the main queue once every animation added while this transaction
  // (or one nested in it) was open has stopped, finished or removed; at once
  // after the commit when there was none.
  static void setCompletionBlock(std::function<void()> completion);

  // The completion bookkeeping of one open transaction, which every
  // animation added during it joins. Layers use it; nothing else needs to.
  class Group {
   public:
    void animationAdded() { ++pending_; }
    void animationStopped();

   private:
    friend class Transaction;
    void committed();
    std::function<void()> completion_;
    int pending_ = 0;
    bool committed_ = false;
  };
  static std::vector<std::shared_ptr<Group>> openGroups();
};

// A transaction open for the scope's lifetime whose property changes take
// effect at once, for changes that sit beside explicit animations and must
// not start implicit ones of their own.
class WithoutImplicitAnimations {
 public:
  WithoutImplicitAnimations() {
    Transaction::begin();
    Transaction::setDisableActions(true);
  }
  ~WithoutImplicitAnimations() { Transaction::commit(); }
  WithoutImplicitAnimations(const WithoutImplicitAnimations&) = delete;
  WithoutImplicitAnimations& operator=(const WithoutImplicitAnimations&) = delete;
};

}  // namespace vessora::quartz
