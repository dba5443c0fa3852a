#pragma once

#include <string_view>

namespace vessora {

// The application's own URL scheme.
inline constexpr std::string_view kApplicationScheme = "vessoravpn";

// Links that reach the desktop come from push messages and customer records
// too, so only web pages, mail and our own scheme are handed on: a `file:`
// link or a scheme that starts another program is not.
bool isOpenableLink(std::string_view url);

}  // namespace vessora
