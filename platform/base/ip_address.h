#pragma once

#include <string_view>

namespace vessora {

// An IPv4 or IPv6 address literal in numeric form.
bool isIPAddress(std::string_view text);

}  // namespace vessora
