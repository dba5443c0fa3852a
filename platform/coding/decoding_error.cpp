/*
 * Builds the one-line text of a decoding failure: description() puts the kind's name first, then
 * the path as codingPathText renders it, then the debug text.
 */
#include "platform/coding/decoding_error.h"

namespace vessora::coding {
namespace {

const char* kindName(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::typeMismatch:
      return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case DecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case DecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
  }
  // Reached only when kind holds a value outside the enumerators, as each of those returns above.
  return "decodingError";
}

}  // namespace

std::string codingPathText(const CodingPath& path) {
  if (path.empty()) return "<root>";
  std::string text;
  for (const auto& key : path) {
    if (const auto* index = std::get_if<std::size_t>(&key)) {
      text += "[" + std::to_string(*index) + "]";
    } else {
      // A leading key takes no dot: items, 2, id gives items[2].id.
      if (!text.empty()) text += ".";
      text += std::get<std::string>(key);
    }
  }
  return text;
}

std::string DecodingError::description() const {
  return std::string(kindName(kind)) + " at " + codingPathText(codingPath) + ": " + debugDescription;
}

}  // namespace vessora::coding
