/*
 * Decodes Base64 text in one pass. Symbols gather in groups of four, six bits apiece, and a full
 * group gives three bytes; what is left at the end must be a group of two or three symbols
 * completed by padding. A failure drops the bytes gathered so far.
 */
#include "platform/coding/base64.h"

#include <cstdint>

namespace vessora {
namespace {

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text, Base64Spacing spacing) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;  // symbols of the current quantum
  int padding = 0;
  for (const char c : text) {
    if (spacing == Base64Spacing::skipped && isSpace(c)) continue;
    if (c == '=') {
      // Padding only completes a quantum of two or three symbols.
      if (count + padding < 2) return std::nullopt;
      if (++padding + count > 4) return std::nullopt;
      continue;
    }
    const int value = valueOf(c);
    if (value < 0 || padding > 0) return std::nullopt;
    // For "QUJD" the values 16, 20, 9 and 3 build 0x414243, which the shifts below cut into "ABC".
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 0) return padding == 0 ? std::optional(std::move(out)) : std::nullopt;
  if (count + padding != 4) return std::nullopt;
  if (count == 3) {
    // Three symbols carry 18 bits for two bytes, so the low two must be zero: "QUI=" ends in 8 and
    // passes, "QUJ=" ends in 9 and is refused.
    if ((bits & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  } else if (count == 2) {
    if ((bits & 0xF) != 0) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 4));
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace vessora
