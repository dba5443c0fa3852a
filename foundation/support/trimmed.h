#pragma once

#include <string>
#include <string_view>

namespace vessora {

// `text` without the white space and line breaks at either end, Unicode's
// as well as ASCII's: a pasted no-break space (U+00A0), line separator
// (U+2028), next line (U+0085) or ideographic space (U+3000) goes too.
// Bytes that are not well-formed UTF-8 are kept, as is everything inside.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

}  // namespace vessora
