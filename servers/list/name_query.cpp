/*
 * Tests whether a name contains a query regardless of case. The constructor lowers the query once,
 * and each test lowers the name, byte by byte when both are ASCII and through decoded code points
 * otherwise.
 */
#include "servers/list/name_query.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <string_view>

namespace vessora {

namespace {

// The lead byte gives the length and its low bits start the value: C3 A9 yields 3, then 3 << 6 |
// 0x29 = 0xE9. An unrecognised lead byte becomes one character by itself.
std::u32string decode(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : byte >> 5 == 0x6 ? 2 : byte >> 4 == 0xE ? 3 : byte >> 3 == 0x1E ? 4 : 1;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

locale_t unicodeTables() {
  // Null if the locale cannot be created; lowercased then leaves text as it is.
  static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

// Lower case by the Unicode tables, whatever the process locale.
std::u32string lowercased(const std::string& text) {
  const locale_t utf8 = unicodeTables();
  auto decoded = decode(text);
  for (auto& c : decoded) c = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
  return decoded;
}

bool isAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// Without the tables the query keeps its case, so the ASCII path, which lowers names, must stay
// off.
NameQuery::NameQuery(const std::string& query)
    : lowered_(lowercased(query)), ascii_(isAscii(query) && unicodeTables() != nullptr) {
  if (ascii_) asciiText_.assign(lowered_.begin(), lowered_.end());
}

bool NameQuery::isIn(const std::string& name) const {
  if (!ascii_ || !isAscii(name)) return lowercased(name).find(lowered_) != std::u32string::npos;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Only the name's character is lowered here; the query's already is.
  return std::search(name.begin(), name.end(), asciiText_.begin(), asciiText_.end(),
                     [&](char a, char b) { return lower(a) == b; }) != name.end();
}

}  // namespace vessora
