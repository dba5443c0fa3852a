#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessora {

// What may stand between the symbols of a Base64 text.
enum class Base64Spacing {
  // Nothing: the text is symbols and padding alone.
  refused,
  // Spaces, tabs and line breaks, as in a key wrapped over several lines.
  skipped,
};

// Standard Base64 (RFC 4648 alphabet, "=" padding to a multiple of four).
// Only the one canonical text of a byte string is taken: a last symbol whose
// unused bits are set would make several texts decode to the same bytes,
// and is refused like any other character outside the alphabet.
std::optional<std::string> decodeBase64(std::string_view text, Base64Spacing spacing = Base64Spacing::refused);

}  // namespace vessora
