#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/routes/route.h"

namespace vessora {

// Turns links of the application's own scheme into routes: "customer" opens
// the customer check, and "auth" signs in with the credentials the link
// carries encrypted in the name of its first query item (five unused
// characters, then URL-safe Base64 of a 16-byte initialisation vector and
// the AES-256-CBC ciphertext of "user:password", keyed by the SHA-256 of the
// API key). Anything that does not match, decode or decrypt exactly gives no
// route, silently: a link is outside input.
class Inception {
 public:
  // The longest credential text taken; longer ones are refused unread.
  static constexpr std::size_t maximumCredentialLength = 2048;

  // Credentials are keyed by the deployment's API key.
  static std::optional<Route> parse(std::string_view url, std::string_view apiKey);
};

}  // namespace vessora
