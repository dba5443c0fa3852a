/*
 * Reads the top-level dictionary of an XML property list into a map, turning each value element
 * into the variant type that its tag name calls for.
 */
#include "platform/system/plist.h"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>

namespace vessora::system {

namespace {

PlistValue valueOf(const pugi::xml_node& node) {
  const std::string_view kind = node.name();
  const char* text = node.child_value();
  if (kind == "string") return std::string(text);
  if (kind == "true") return true;
  if (kind == "false") return false;
  if (kind == "integer") {
    std::int64_t number = 0;
    const auto* end = text + std::strlen(text);
    // Text with a tail, such as 12x, stops short of the end and falls through to OtherPlistValue.
    if (std::from_chars(text, end, number).ptr == end) return number;
  }
  if (kind == "real") {
    double number = 0;
    const auto* end = text + std::strlen(text);
    if (std::from_chars(text, end, number).ptr == end) return number;
  }
  return OtherPlistValue{};
}

}  // namespace

std::optional<PlistDictionary> readPlistDictionary(const std::filesystem::path& file) {
  pugi::xml_document document;
  if (!document.load_file(file.c_str())) return std::nullopt;
  const auto dict = document.child("plist").child("dict");
  if (!dict) return std::nullopt;
  PlistDictionary result;
  for (auto key = dict.child("key"); key; key = key.next_sibling("key")) {
    const auto value = key.next_sibling();
    // A key followed directly by another key has no value and is left out; the second key is then
    // read normally.
    if (!value || std::string_view(value.name()) == "key") continue;
    // A repeated key keeps its last value.
    result.insert_or_assign(key.child_value(), valueOf(value));
  }
  return result;
}

}  // namespace vessora::system
