#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessora::helpers {

// The text value of `key` in the top-level dictionary of an XML property
// list (the information list a helper carries in its executable); none when
// the key is missing or its value is not text.
std::optional<std::string> plistString(std::string_view plist, std::string_view key);

}  // namespace vessora::helpers
