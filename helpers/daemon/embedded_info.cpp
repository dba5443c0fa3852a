/*
 * Parses the property list as XML and walks the top dictionary's children in order, since a key
 * and its value are siblings there, not nested.
 */
#include "helpers/daemon/embedded_info.h"

#include <pugixml.hpp>

namespace vessora::helpers {

std::optional<std::string> plistString(std::string_view plist, std::string_view key) {
  pugi::xml_document document;
  if (!document.load_buffer(plist.data(), plist.size())) return std::nullopt;
  pugi::xml_node dictionary = document.child("plist").child("dict");
  for (pugi::xml_node node = dictionary.first_child(); node; node = node.next_sibling()) {
    if (std::string_view(node.name()) != "key" || node.child_value() != key) continue;
    pugi::xml_node value = node.next_sibling();
    // The first matching key decides. A key with nothing after it gives a null node, whose empty
    // name fails here too.
    if (std::string_view(value.name()) != "string") return std::nullopt;
    return std::string(value.child_value());
  }
  return std::nullopt;
}

}  // namespace vessora::helpers
