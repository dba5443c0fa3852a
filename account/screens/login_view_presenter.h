#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/screens/login_form_error.h"
#include "account/screens/login_interfaces.h"
#include "platform/base/error.h"

namespace vessora {

class CometLogger;
class EventComet;
class KeychainStorage;
class LoginViewInteractorInput;
class NetworkRouter;
class Session;

// What the sign-in form's presenter asks of the form.
class LoginViewFormInput {
 public:
  virtual ~LoginViewFormInput() = default;
  virtual void setLoading(bool loading) = 0;
  virtual void highlight(const std::optional<LoginFormError>& error) = 0;
  virtual void fill(const std::string& username, const std::string& password, bool submit) = 0;
};

// What the form tells its presenter.
class LoginViewFormOutput {
 public:
  virtual ~LoginViewFormOutput() = default;
  virtual void formDidAppear() = 0;
  virtual void login(const std::string& username, const std::string& password) = 0;
  // A link asked for other content (sign-up, password reset).
  virtual void show(const LoginSubmoduleType& type) = 0;
};

// Checks and trims what the user typed, runs the sign-in with the form kept
// busy, and turns its failure into red underlines and a banner text. The
// first plain sign-in form of the process signs in by itself with the
// stored credentials. The password is handed on, never logged or shown.
// Main queue only.
class LoginViewPresenter final : public LoginViewFormOutput, public std::enable_shared_from_this<LoginViewPresenter> {
 public:
  // Each sign-in's outcome is counted in `events`, when there are any.
  LoginViewPresenter(std::shared_ptr<LoginViewInteractorInput> interactor, LoginSubmoduleType type,
                     std::weak_ptr<LoginViewPresenterOutput> output, EventComet* events);

  // True until the first plain sign-in form of the process has appeared.
  static bool& autoRestorePending();

  void setViewInput(std::weak_ptr<LoginViewFormInput> view) { viewInput_ = std::move(view); }
  const LoginSubmoduleType& type() const { return type_; }

  void formDidAppear() override;
  void login(const std::string& username, const std::string& password) override;
  void show(const LoginSubmoduleType& type) override;

  void showError(const std::optional<LoginFormError>& error);
  void loginFailed(const Error& error);

 private:
  void logLogin(bool succeeded);

  const std::shared_ptr<LoginViewInteractorInput> interactor_;
  const std::weak_ptr<LoginViewPresenterOutput> output_;
  const LoginSubmoduleType type_;
  std::weak_ptr<LoginViewFormInput> viewInput_;
  EventComet* const events_;
};

class LoginViewForm;

struct LoginViewModuleBuilder {
  // The form for `type` over an interactor with the keychain wrapper, the
  // router (none: the shared one), the API key and the session a sign-in
  // fills; sign-ins and what happens to the stored credentials are logged
  // to `logger`.
  static std::shared_ptr<LoginViewForm> build(const LoginSubmoduleType& type,
                                              std::weak_ptr<LoginViewPresenterOutput> output,
                                              std::shared_ptr<KeychainStorage> keychain,
                                              std::shared_ptr<NetworkRouter> router, std::string apiKey,
                                              std::shared_ptr<Session> session, CometLogger* logger);
};

}  // namespace vessora
