/*
 * Translates a failed sign-in into what the form displays. from reduces the interactor's error to
 * a form error, bannerText turns that into words, and the two marks methods pick the underlines.
 * Errors that carry their own text bypass localisation; the other kinds go through a key.
 */
#include "account/screens/login_form_error.h"

#include "account/login_interactor_error.h"
#include "platform/system/bundle.h"

namespace vessora {

LoginFormError LoginFormError::from(const LoginInteractorError& error) {
  switch (error.kind) {
    case LoginInteractorError::Kind::message: return message(error.message);
    // The server's reason is shown as given; without a response the message is empty.
    case LoginInteractorError::Kind::response: return message(error.response ? error.response->reason : "");
    case LoginInteractorError::Kind::undefined: return of(Kind::undefined);
    case LoginInteractorError::Kind::network: return of(Kind::network);
    case LoginInteractorError::Kind::decoding: return of(Kind::decoding);
  }
  // Catches a value outside the listed kinds.
  return of(Kind::undefined);
}

std::optional<std::string> LoginFormError::bannerKey() const {
  switch (kind) {
    case Kind::message: return std::nullopt;
    case Kind::undefined: return "form.login.error.undefined";
    case Kind::requireUsername: return "form.login.error.requireUsername";
    case Kind::requirePassword: return "form.login.error.requirePassword";
    case Kind::requirePasswordAndUsername: return "form.login.error.requirePasswordAndUsername";
    case Kind::network: return "form.login.error.network";
    case Kind::decoding: return "form.login.error.decoding";
  }
  return std::nullopt;
}

std::string LoginFormError::bannerText() const {
  const auto key = bannerKey();
  // No key means the kind is message, so its own text is used.
  return key ? system::Bundle::main()->localizedString(*key) : text;
}

bool LoginFormError::marksUsername() const {
  // A message marks both fields, requireUsername this one alone, and network, decoding and
  // undefined neither.
  return kind == Kind::requireUsername || kind == Kind::requirePasswordAndUsername || kind == Kind::message;
}

bool LoginFormError::marksPassword() const {
  return kind == Kind::requirePassword || kind == Kind::requirePasswordAndUsername || kind == Kind::message;
}

}  // namespace vessora
