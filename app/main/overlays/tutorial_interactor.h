#pragma once

#include "app/main/overlays/tutorial_interfaces.h"

namespace vessora {

// The credentials sign-in stored in the keychain, as text; empty when an
// item is missing or is not UTF-8.
class TutorialInteractor final : public TutorialInteractorInput {
 public:
  static constexpr const char* usernameKey = "vessora.username";
  static constexpr const char* passwordKey = "vessora.password";

  std::string username() override;
  std::string password() override;
};

}  // namespace vessora
