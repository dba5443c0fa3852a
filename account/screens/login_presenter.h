#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/screens/login_interfaces.h"
#include "account/screens/login_module_parts.h"
#include "ui/routes/route.h"

namespace vessora::appkit {
class View;
}

namespace vessora {

class LoginController;
class Session;

// What the sign-in window's presenter reads of the coordinator that built
// it; it asks nothing else of it.
class LoginModuleOutput {
 public:
  virtual ~LoginModuleOutput() = default;
  virtual const LoginModuleParts& parts() const = 0;
  virtual std::shared_ptr<Session> session() const = 0;
};

// Turns a sign-in route into the window's content, clears what the route
// asks to clear, switches content on request, opens the password-reset
// page and moves on to the main screen after a sign-in. Main queue only.
class LoginPresenter final : public LoginControllerOutput,
                             public LoginViewPresenterOutput,
                             public CreateAccountViewPresenterOutput,
                             public std::enable_shared_from_this<LoginPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static std::shared_ptr<LoginPresenter> make(const std::shared_ptr<LoginModuleOutput>& output,
                                              std::optional<Route::Login> loginType);
  LoginPresenter(Private, const std::shared_ptr<LoginModuleOutput>& output, std::optional<Route::Login> loginType);

  void setViewInput(std::weak_ptr<LoginControllerInput> view) { viewInput_ = std::move(view); }
  const std::optional<Route::Login>& loginType() const { return loginType_; }

  void viewDidLoad() override;
  void apply(const std::optional<Route::Login>& route);
  void show(const LoginSubmoduleType& type) override;
  void showError(const std::optional<std::string>& text) override;
  void loginSucceeded(const LoginSubmoduleType& type) override;
  std::shared_ptr<appkit::View> makeSubmoduleView(const LoginSubmoduleType& type);

 private:
  void followDockedSetting();
  // Signs out as `clear` asks, with the tunnel ended first.
  void clearSession();

  std::weak_ptr<LoginModuleOutput> output_;
  std::weak_ptr<LoginControllerInput> viewInput_;
  std::shared_ptr<Session> session_;
  LoginModuleParts parts_;
  std::optional<Route::Login> loginType_;
};

struct LoginModuleBuilder {
  static std::shared_ptr<LoginController> build(const std::shared_ptr<LoginModuleOutput>& output,
                                                std::optional<Route::Login> loginType);
};

}  // namespace vessora
