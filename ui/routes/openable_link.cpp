#include "ui/routes/openable_link.h"

#include <string>

#include "foundation/support/lowercased.h"

namespace vessora {

namespace {

// The scheme as the generic URL syntax has it, lower-cased; empty when the
// text has none.
std::string schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(url[0])) return {};
  for (char c : url.substr(0, colon)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return lowercased(url.substr(0, colon));
}

}  // namespace

bool isOpenableLink(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const auto scheme = schemeOf(url);
  if (scheme == "http" || scheme == "https") return url.substr(scheme.size() + 1).starts_with("//");
  return scheme == "mailto" || scheme == kApplicationScheme;
}

}  // namespace vessora
