/*
 * Turns kill-switch actions into presenter calls, chosen by how far the presenter has got. A route
 * is first unpacked to its action, and other routes do nothing. Before `start` and after `finish`
 * there is no presenter, so actions are dropped.
 */
#include "vpn/kill_switch/kill_switch_coordinator.h"

namespace vessora {

KillSwitchCoordinator::KillSwitchCoordinator(PresenterFactory makePresenter, std::function<void()> authorize)
    : makePresenter_(std::move(makePresenter)), authorize_(std::move(authorize)) {}

void KillSwitchCoordinator::start() {
  presenter_.reset();
  presenter_ = makePresenter_();
}

void KillSwitchCoordinator::finish(bool /*animated*/, const std::function<void()>& completion) {
  presenter_.reset();
  if (completion) completion();
}

void KillSwitchCoordinator::navigate(const Route& route) {
  if (const auto* action = route.killSwitchType()) navigate(*action);
}

void KillSwitchCoordinator::navigate(KillSwitchAction action) {
  if (!presenter_) return;
  switch (action) {
    case KillSwitchAction::prepare:
      if (presenter_->isPrepared()) {
        authorize_();
      } else {
        // Must be set first: with no helper on its way, the next call can end preparation and run
        // it before returning.
        presenter_->setPrepareCompletion(authorize_);
        presenter_->helperCheckEnded();
      }
      return;
    case KillSwitchAction::refresh:
      presenter_->refresh();
      return;
    case KillSwitchAction::enable:
      if (presenter_->isPrepared() && presenter_->isActivated()) {
        presenter_->setKillSwitchEnabled(true);
        presenter_->evaluate();
      } else {
        // The wish waits for a `refresh` after preparation to apply it.
        presenter_->setDelayedEnable(true);
      }
      return;
    case KillSwitchAction::disable:
      presenter_->disable();
      return;
  }
}

}  // namespace vessora
