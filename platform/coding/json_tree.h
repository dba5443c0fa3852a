#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vessora::coding {

// Parses one JSON text into a tree whose objects hold their members in a
// vector, in document order: far fewer allocations than a tree of maps, and
// scanning the dozen keys of a record is as quick as a map lookup. A key
// given twice keeps its first place and its last value, as a map would, and
// building stays linear however many members an object has. Malformed text
// throws nlohmann's parse_error, as nlohmann's own parse does.
nlohmann::ordered_json parseJSONTree(std::string_view text);

}  // namespace vessora::coding
