#include "ui/controls/text_fields/user_field_formatter.h"

#include <string_view>

namespace vessora {

namespace {

// Every allowed character is ASCII, so a byte is enough to judge an end:
// the first byte of a multi-byte character and the last byte of one are
// both above 0x7f and fail. Judging whole characters instead would let a
// combining accent typed after a letter through as part of that letter.
bool isAllowed(char c) {
  constexpr std::string_view extra = "@_-.";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         extra.find(c) != std::string_view::npos;
}

}  // namespace

std::string UserFieldFormatter::stringForObjectValue(const std::any& value) const {
  if (const auto* text = std::any_cast<std::string>(&value)) return *text;
  return current_;
}

bool UserFieldFormatter::getObjectValue(std::any& value, const std::string& text) const {
  value = text;
  return true;
}

bool UserFieldFormatter::isPartialStringValid(const std::string& proposed) {
  if (proposed.empty()) return true;
  if (!isAllowed(proposed.front()) || !isAllowed(proposed.back())) return false;
  current_ = proposed;
  return true;
}

}  // namespace vessora
