/*
 * Turns the text of a localisation table into a map, in one pass with a cursor that moves forward.
 * The table loop asks for a quoted key, an equals sign, a quoted value and a semicolon, and the
 * helpers step over white space and comments before each of these. Any departure from that pattern
 * discards the whole table rather than returning the entries read so far. Reading from a file
 * loads all of it first and then takes the same path.
 */
#include "platform/system/strings_table.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace vessora::system {

namespace {

// Good for one pass: the cursor is never rewound. It holds a view, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<StringsTable> table() {
    StringsTable result;
    while (skipSpaceAndComments()) {
      auto key = quoted();
      if (!key || !expect('=')) return std::nullopt;
      auto value = quoted();
      if (!value || !expect(';')) return std::nullopt;
      // A repeated key keeps its last value.
      result.insert_or_assign(std::move(*key), std::move(*value));
    }
    // The loop ends the same way at the end of the text and in an unterminated comment; `ok_`
    // tells them apart. Empty text gives an empty table, not an absent one.
    return ok_ ? std::optional(std::move(result)) : std::nullopt;
  }

 private:
  // False at the end of the text (or inside an unterminated comment).
  bool skipSpaceAndComments() {
    while (at_ < text_.size()) {
      if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        const auto end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        const auto end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) return ok_ = false;
        at_ = end + 2;
      } else {
        return true;
      }
    }
    return false;
  }

  bool expect(char c) {
    if (!skipSpaceAndComments() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::optional<std::string> quoted() {
    // Space is skipped up to the opening quote only; from there on characters are kept as they
    // are, including "//" and line breaks.
    if (!expect('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the very last character leaves the loop and fails as an unterminated
      // string.
      if (at_ >= text_.size()) break;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'U':
        case 'u':
          if (!unicodeEscape(out)) return std::nullopt;
          break;
        default:
          // Covers \" and \\, and any unknown escape simply loses its backslash.
          out.push_back(escaped);
      }
    }
    return std::nullopt;
  }

  // \Uxxxx: four hexadecimal digits of a character of the basic plane.
  bool unicodeEscape(std::string& out) {
    if (at_ + 4 > text_.size()) return false;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      // Each digit shifts the earlier ones up by four bits, so "00E9" ends as 0xE9.
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    // Written as UTF-8 in one, two or three bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
    // AC.
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<StringsTable> parseStringsTable(std::string_view text) { return Parser(text).table(); }

std::optional<StringsTable> readStringsTable(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  // The temporary string lives until the call returns, and the table holds its own copies.
  return parseStringsTable(contents.str());
}

}  // namespace vessora::system
