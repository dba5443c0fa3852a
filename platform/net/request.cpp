/*
 * Keeps header fields as one ordered list and finds them by a linear scan that ignores the case of
 * the name.
 */
#include "platform/net/request.h"

#include <algorithm>
#include <cctype>

namespace vessora::net {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  // The characters go through unsigned char because std::tolower is undefined for negative values.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

void Headers::set(std::string_view name, std::string value) {
  auto field = std::ranges::find_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
  if (field != fields_.end()) {
    // Only the value changes; the field keeps its place and the spelling of its name.
    field->second = std::move(value);
  } else {
    fields_.emplace_back(std::string(name), std::move(value));
  }
}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// Where a name repeats, the first field answers.
std::optional<std::string> Headers::value(std::string_view name) const {
  auto field = std::ranges::find_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
  if (field == fields_.end()) return std::nullopt;
  return field->second;
}

}  // namespace vessora::net
