#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/coding/any_value.h"

namespace vessora {

// What components attach to events and VPN records: names to values of any
// of the plain kinds, nested dictionaries included. Entries come out in name
// order, which is the order every sink renders them in.
using LogParameters = coding::AnyDictionary;

// The value's own text: a string as it is, numbers in decimal, true or
// false, "nil" for null; arrays and dictionaries in square brackets.
std::string logDescription(const coding::AnyValue& value);

// One text per entry: "key = value", or for a dictionary value its entries
// rendered that way inside square brackets without the outer key.
std::vector<std::string> flatten(const LogParameters& parameters);
// The flattened entries joined with "; ".
std::string flattenedText(const LogParameters& parameters);

// True for names under which callers pass a secret (a password, a token, key
// material); their values are replaced before any sink sees them.
bool isSecretName(std::string_view name);
inline constexpr const char* redactedText = "<redacted>";
// A copy with the values of secret names replaced, at every depth.
LogParameters redactingSecrets(const LogParameters& parameters);

}  // namespace vessora
