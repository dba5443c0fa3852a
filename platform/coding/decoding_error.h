#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace vessora::coding {

// A step into a JSON value: an object key or an array index.
using CodingKey = std::variant<std::string, std::size_t>;
using CodingPath = std::vector<CodingKey>;

// Renders a path as `items[2].id`; the empty path as `<root>`.
std::string codingPathText(const CodingPath& path);

struct DecodingError {
  enum class Kind {
    typeMismatch,   // the value has another JSON type than the one asked for
    valueNotFound,  // null where a value is required
    keyNotFound,    // a required key is missing
    dataCorrupted,  // malformed input, or a value the type cannot hold
  };

  Kind kind;
  CodingPath codingPath;
  std::string debugDescription;

  std::string description() const;
  friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

}  // namespace vessora::coding
