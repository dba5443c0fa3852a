#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessora {

struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

// The part of `text` that `range` covers once cut to the text; absent when
// nothing is left. Locations and lengths count characters (Unicode scalar
// values of the UTF-8 text), not bytes.
std::optional<std::string> substring(std::string_view text, TextRange range);

}  // namespace vessora
