#pragma once

#include <optional>
#include <string>

#include "platform/coding/any_value.h"

namespace vessora {

// Request parameters: names to values of the JSON kinds.
using Parameters = coding::AnyDictionary;

// The value as a query shows it: text as itself, 1 as "1", true as "true",
// arrays and dictionaries as their JSON text.
std::string queryText(const coding::AnyValue& value);

// The parameters as a pretty-printed JSON object; nothing when they cannot be
// written as JSON (text that is not UTF-8, a number that is not finite).
std::optional<std::string> jsonText(const Parameters& parameters);

}  // namespace vessora
