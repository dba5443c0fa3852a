#pragma once

#include <cstddef>
#include <string_view>

namespace vessora {

// The length in bytes of the UTF-8 sequence that starts at `at`, or 0 when
// the bytes there are not a well-formed sequence (overlong forms, surrogates
// and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

}  // namespace vessora
