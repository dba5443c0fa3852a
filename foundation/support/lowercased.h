#pragma once

#include <string>
#include <string_view>

namespace vessora {

// `text` with its ASCII letters lowered; other bytes, UTF-8 sequences
// included, stay as they are.
std::string lowercased(std::string_view text);

}  // namespace vessora
