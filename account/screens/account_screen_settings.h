#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "account" section of the deployment settings: the provider's web
// pages the sign-in window opens.
struct AccountScreenSettings {
  // Serves the premium sign-up cart.
  std::string signupHost = "www.vessora.net";
  // Serves the password-reset page.
  std::string webAppHost = "my.vessora.net";

  static Result<AccountScreenSettings> decode(const coding::Decoder& decoder);

  // The cart for a premium account, its e-mail filled in.
  std::string premiumCartURL(const std::string& email) const;
  std::string passwordResetURL() const;
};

}  // namespace vessora
