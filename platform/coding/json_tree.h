#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "platform/base/result.h"
#include "platform/coding/decoding_error.h"

namespace vessora::coding {

// How much of a document the program builds before it gives up. Every JSON
// read from disk or the network is bounded: a few megabytes of brackets would
// otherwise take hundreds of megabytes, and anything that walks the tree
// recursively would run out of stack. Our own documents nest a handful of
// levels; the catalogue, the largest, holds some tens of thousands of values.
struct JSONLimits {
  std::size_t depth = 64;
  std::size_t values = 1'000'000;
};

// Parses one JSON text into a tree whose objects hold their members in a
// vector, in document order: far fewer allocations than a tree of maps, and
// scanning the dozen keys of a record is as quick as a map lookup. A key
// given twice keeps its first place and its last value, as a map would, and
// building stays linear however many members an object has. Malformed text,
// and text beyond `limits`, fail with dataCorrupted.
Result<nlohmann::ordered_json> parseJSONTree(std::string_view text, JSONLimits limits = {});

// Whether RapidJSON's lexer, which checks no UTF-8 of its own, reads `text`
// exactly as parseJSONTree does: the text is UTF-8 and escapes no code point
// from which a surrogate could come out. A reader of its own that lexes with
// RapidJSON (strict, kParseFullPrecisionFlag) must leave any other text to
// the tree.
bool lexesAsTree(std::string_view text);

// The same for readers that keep nlohmann's plain tree.
Result<nlohmann::json> parseJSON(std::string_view text, JSONLimits limits = {});

}  // namespace vessora::coding
