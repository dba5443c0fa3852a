#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/routes/coordinator_protocol.h"
#include "vpn/kill_switch/kill_switch_presenter.h"

namespace vessora {

// The actions of the kill-switch route.
using KillSwitchAction = Route::Killswitch;

// Owns the kill-switch presenter and turns the kill-switch route's actions
// into calls on it. It has no screen; it takes the kill-switch route only.
class KillSwitchCoordinator final : public CoordinatorProtocol {
 public:
  using PresenterFactory = std::function<std::shared_ptr<KillSwitchPresenter>()>;

  // `makePresenter` builds each presenter `start` installs; `authorize`
  // posts the sign-in route that follows the kill switch's preparation.
  KillSwitchCoordinator(PresenterFactory makePresenter, std::function<void()> authorize);

  const std::shared_ptr<KillSwitchPresenter>& presenter() const { return presenter_; }

  // Replaces the presenter with a new one.
  void start() override;
  // Drops the presenter; routes are ignored until the next start.
  void finish(bool animated, const std::function<void()>& completion) override;
  void finish(const std::function<void()>& completion = {}) { finish(false, completion); }
  bool canHandle(const Route& route) override { return route.is(Route::Case::killSwitch); }
  void navigate(const Route& route) override;
  void navigate(KillSwitchAction action);

 private:
  PresenterFactory makePresenter_;
  std::function<void()> authorize_;
  std::shared_ptr<KillSwitchPresenter> presenter_;
};

}  // namespace vessora
