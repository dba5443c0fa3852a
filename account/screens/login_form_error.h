#pragma once

#include <optional>
#include <string>

namespace vessora {

struct LoginInteractorError;

// What went wrong with a sign-in, as the form shows it: a banner text and
// which underlines turn red.
struct LoginFormError {
  enum class Kind { message, undefined, requireUsername, requirePassword, requirePasswordAndUsername, network, decoding };

  Kind kind;
  std::string text;  // message

  static LoginFormError message(std::string text) { return {Kind::message, std::move(text)}; }
  static LoginFormError of(Kind kind) { return {kind, {}}; }
  static LoginFormError from(const LoginInteractorError& error);

  // The localisation key of the banner text; none for `message`, whose text
  // is shown as given.
  std::optional<std::string> bannerKey() const;
  // The banner text in the application's language.
  std::string bannerText() const;
  bool marksUsername() const;
  bool marksPassword() const;

  friend bool operator==(const LoginFormError&, const LoginFormError&) = default;
};

}  // namespace vessora
