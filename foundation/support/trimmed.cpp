/*
 * Strips Unicode white space and line breaks from both ends of a UTF-8 text in one forward pass.
 * Each sequence is decoded and classified, and the bounds of the non-blank part are widened as it
 * goes; inner blanks stay.
 */
#include "foundation/support/trimmed.h"

#include <cstdint>

#include "foundation/support/utf8.h"

namespace vessora {
namespace {

// The space separators (category Zs), the line and paragraph separators,
// and the controls that break or space a line.
bool isWhitespaceOrNewline(std::uint32_t code) {
  if (code >= 0x09 && code <= 0x0D) return true;
  if (code >= 0x2000 && code <= 0x200A) return true;
  switch (code) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

std::uint32_t codePoint(std::string_view sequence) {
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead;
  // Keeps the payload bits of the lead byte: for C2 A0 the mask is 0x1F, leaving 2, and 2 << 6 |
  // 0x20 gives 0xA0, a no-break space.
  std::uint32_t code = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    code = (code << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3F);
  }
  return code;
}

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  std::size_t first = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto length = utf8SequenceLength(text, at);
    const bool blank = length > 0 && isWhitespaceOrNewline(codePoint(text.substr(at, length)));
    // A byte that starts no well-formed sequence counts as non-blank and is stepped over alone, so
    // it is kept and the loop still advances.
    const auto next = at + (length > 0 ? length : 1);
    if (!blank) {
      if (first == text.size()) first = at;
      end = next;
    }
    at = next;
  }
  if (first == text.size()) return {};
  return std::string(text.substr(first, end - first));
}

}  // namespace vessora
