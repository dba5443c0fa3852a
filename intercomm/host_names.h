#pragma once

#include <string_view>

namespace vessora::intercomm {

// A DNS host name: dot-separated labels of letters, digits and inner hyphens.
bool isHostName(std::string_view text);

}  // namespace vessora::intercomm
