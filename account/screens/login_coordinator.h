#pragma once

#include <memory>
#include <optional>

#include "account/screens/login_presenter.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

class ViewControllersStackManager;

// Takes every sign-in route: signs the user out where the route asks for
// it, and otherwise puts a new sign-in window on the stack's first screen.
// A repeated sign-in request is dropped while one is shown, so a failed
// sign-in (which clears the session, whose loss asks for sign-in again)
// does not rebuild the window under the user. Main thread only.
class LoginCoordinator final : public CoordinatorProtocol,
                               public LoginModuleOutput,
                               public std::enable_shared_from_this<LoginCoordinator> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static std::shared_ptr<LoginCoordinator> make(std::weak_ptr<ViewControllersStackManager> stackManager,
                                                std::shared_ptr<Session> session, LoginModuleParts parts);
  LoginCoordinator(Private, std::weak_ptr<ViewControllersStackManager> stackManager, std::shared_ptr<Session> session,
                   LoginModuleParts parts);

  bool canHandle(const Route& route) override { return route.is(Route::Case::login); }
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  const LoginModuleParts& parts() const override { return parts_; }
  std::shared_ptr<Session> session() const override { return session_; }
  const std::optional<Route::Login>& currentType() const { return currentType_; }

  // Signs out of everything: the tunnel, the stored credentials and the
  // session record.
  void resetSession();

 private:
  bool isDuplicate(const Route::Login& type) const;
  void showWindow(const Route::Login& type);

  std::optional<Route::Login> currentType_;
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  std::shared_ptr<Session> session_;
  LoginModuleParts parts_;
};

}  // namespace vessora
