#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/screens/login_submodule_type.h"

namespace vessora {

class ImageView;

// What the sign-in window's presenter asks of the window.
class LoginControllerInput {
 public:
  virtual ~LoginControllerInput() = default;
  // Fades the current content out and puts the submodule's view in.
  virtual void present(const LoginSubmoduleType& type) = 0;
  // Shows the text in the error banner; none hides the banner.
  virtual void showError(const std::optional<std::string>& text) = 0;
  virtual std::shared_ptr<ImageView> backgroundView() const = 0;
};

// What the window tells its presenter.
class LoginControllerOutput {
 public:
  virtual ~LoginControllerOutput() = default;
  virtual void viewDidLoad() = 0;
};

// What every piece of content may ask of the window's presenter. Both calls
// do nothing once the window is gone.
class LoginSubmoduleOutput {
 public:
  virtual ~LoginSubmoduleOutput() = default;
  virtual void show(const LoginSubmoduleType& type) = 0;
  virtual void showError(const std::optional<std::string>& text) = 0;
};

// The sign-in form's side.
class LoginViewPresenterOutput : public LoginSubmoduleOutput {
 public:
  virtual void loginSucceeded(const LoginSubmoduleType& type) = 0;
};

// The create-account and verification screens' side.
class CreateAccountViewPresenterOutput : public LoginSubmoduleOutput {};

}  // namespace vessora
