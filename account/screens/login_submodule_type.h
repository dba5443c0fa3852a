#pragma once

#include <string>

namespace vessora {

// What the sign-in window shows in its content area.
struct LoginSubmoduleType {
  enum class Kind { authorizeManual, verification, authorize, create, createPremium, restore };

  Kind kind;
  std::string username;  // authorizeManual
  std::string password;  // authorizeManual
  bool submit = false;   // authorizeManual
  std::string email;     // verification

  static LoginSubmoduleType authorizeManual(std::string username, std::string password, bool submit) {
    return {Kind::authorizeManual, std::move(username), std::move(password), submit, {}};
  }
  static LoginSubmoduleType verification(std::string email) { return {Kind::verification, {}, {}, false, std::move(email)}; }
  static LoginSubmoduleType authorize() { return {Kind::authorize}; }
  static LoginSubmoduleType create() { return {Kind::create}; }
  static LoginSubmoduleType createPremium() { return {Kind::createPremium}; }
  static LoginSubmoduleType restore() { return {Kind::restore}; }

  // The submit flag does not make a form another one.
  friend bool operator==(const LoginSubmoduleType& a, const LoginSubmoduleType& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::authorizeManual) return a.username == b.username && a.password == b.password;
    if (a.kind == Kind::verification) return a.email == b.email;
    return true;
  }
};

}  // namespace vessora
