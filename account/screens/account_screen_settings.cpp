#include "account/screens/account_screen_settings.h"

#include "platform/net/url.h"

namespace vessora {
namespace {

// A host name with an optional port: anything else would change what the
// page address means.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && c != '.' && c != '-' && c != ':') return false;
  }
  return true;
}

Result<std::optional<std::string>> hostEntry(const coding::Decoder& decoder, std::string_view key) {
  auto value = decoder.decodeIfPresent<std::string>(key);
  if (value.isFailure()) return value.error();
  if (*value && !isPlainHost(**value)) {
    return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted, std::string(key) + " is not a host name"));
  }
  return *value;
}

// Everything but the unreserved characters is encoded, so "+" reaches the
// page as a plus sign and "&" or "#" cannot end the value.
bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

Result<AccountScreenSettings> AccountScreenSettings::decode(const coding::Decoder& decoder) {
  AccountScreenSettings settings;
  auto signup = hostEntry(decoder, "signupHost");
  if (signup.isFailure()) return signup.error();
  if (*signup) settings.signupHost = **signup;
  auto webApp = hostEntry(decoder, "webAppHost");
  if (webApp.isFailure()) return webApp.error();
  if (*webApp) settings.webAppHost = **webApp;
  return settings;
}

std::string AccountScreenSettings::premiumCartURL(const std::string& email) const {
  return "https://" + signupHost +
         "/cart?utm_campaign=signup&utm_content=premium&utm_medium=app&utm_source=button&email=" +
         net::percentEncoded(email, isUnreserved);
}

std::string AccountScreenSettings::passwordResetURL() const { return "https://" + webAppHost + "/forgot-password"; }

}  // namespace vessora
