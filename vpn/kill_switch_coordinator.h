#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vpn/kill_switch_presenter.h"

namespace vessora {

// The actions of the kill-switch route.
enum class KillSwitchAction { prepare, refresh, enable, disable };

// Owns the kill-switch presenter and turns the kill-switch route's actions
// into calls on it. It has no screen.
class KillSwitchCoordinator {
 public:
  using PresenterFactory = std::function<std::shared_ptr<KillSwitchPresenter>()>;

  // `makePresenter` builds each presenter `start` installs; `authorize`
  // posts the sign-in route that follows the kill switch's preparation.
  KillSwitchCoordinator(PresenterFactory makePresenter, std::function<void()> authorize);

  const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }
  const std::shared_ptr<KillSwitchPresenter>& presenter() const { return presenter_; }

  // Replaces the presenter with a new one.
  void start();
  // Drops the presenter; routes are ignored until the next start.
  void finish(const std::function<void()>& completion = {});
  void navigate(KillSwitchAction action);

 private:
  PresenterFactory makePresenter_;
  std::function<void()> authorize_;
  std::string uniqueIdentifier_;
  std::shared_ptr<KillSwitchPresenter> presenter_;
};

}  // namespace vessora
