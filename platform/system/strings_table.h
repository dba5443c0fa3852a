#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vessora::system {

using StringsTable = std::map<std::string, std::string, std::less<>>;

// Reads a localisation table: lines of "key" = "value"; with /* */ and //
// comments and backslash escapes. Absent when the file is missing or
// malformed.
std::optional<StringsTable> readStringsTable(const std::filesystem::path& file);
std::optional<StringsTable> parseStringsTable(std::string_view text);

}  // namespace vessora::system
